// What solving the optimum came to: the second-best optimum of the schedule
// problem (optimum/schedule_problem.hpp), checked independently, and the
// first-best bound above it.
//
// The refinement is a local search: every pass moves each type by at most
// one step, so it stops where no such small move helps. The second-best
// optimum is solved directly (solver/solve_optimum.hpp). A solver's
// "success" is not taken on trust: the answer must keep every type from
// preferring any other type's bundle that it could earn, hold the budget,
// keep income rising and stay within the bounds (optimum/schedule_check.hpp).
// The first-best, the same objective and budget without incentive
// constraints, bounds every incentive-compatible schedule from above, so the
// true optimum lies between the two.
//
// These records are plain data, free of the solver: the report reads them
// from the solver program without loading it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "model/tables.hpp"
#include "optimum/solver_status.hpp"

namespace optimal_tax {

enum class OptimumStatus {
  Solved,        // converged, and the answer passed the check
  SolverFailed,  // the solver did not converge from either start
  CheckFailed,   // it converged, but the answer failed the check
};
inline constexpr int kOptimumStatusCount = static_cast<int>(OptimumStatus::CheckFailed) + 1;

// The independent check of an answer.
struct OptimumCheck {
  double largestViolation = 0.0;  // over all pairs of types, earnable bundles only
  double budgetGap = 0.0;         // sum(z - c) minus the revenue required
  bool withinBounds = false;
  bool incomeRises = false;  // never falls from type to type
  bool passed = false;

  bool operator==(const OptimumCheck&) const = default;
};

struct OptimumResult {
  OptimumStatus status = OptimumStatus::SolverFailed;
  SolverStatus solverStatus = SolverStatus::NotRun;
  std::string solverMessage;  // one line, in words
  std::string start;      // "refined allocation" or "flat-tax allocation": where the answer started
  Allocation allocation;  // with participation: the working bundles
  // With participation, the transfer c0 to those who do not work; 0 without.
  double transfer = 0.0;
  double welfare = 0.0;
  double budgetMultiplier = 0.0;  // welfare per unit of revenue left to the types
  int iterations = 0;
  // The convex relaxation's answer, and it passed the check: no schedule of
  // the full problem does better.
  bool global = false;
  OptimumCheck check;
  // Runs of two or more consecutive types with the same income, as
  // (first, last) type.
  std::vector<std::pair<TypeIndex, TypeIndex>> bunchedGroups;

  bool operator==(const OptimumResult&) const = default;
};

struct FirstBestResult {
  bool solved = false;
  SolverStatus solverStatus = SolverStatus::NotRun;
  std::string solverMessage;
  Allocation allocation;
  double welfare = 0.0;
  // With participation: each type's threshold on the cost of working below
  // which its workers are sent to work (its share F(k_i)) and the
  // consumption of its non-workers, 1..N; empty without.
  PerType thresholds;
  PerType idleConsumption;

  bool operator==(const FirstBestResult&) const = default;
};

// Tolerances of the check: a utility gain, a budget gap per type, and the
// relative income difference under which two types count as bunched.
inline constexpr double kViolationTolerance = 1e-7;
inline constexpr double kBudgetTolerancePerType = 1e-9;
inline constexpr double kBunchingTolerance = 1e-6;
// How far below zero a multiplier that cannot be negative (the budget's,
// a utility floor's) may lie and still count as rounding.
inline constexpr double kMultiplierSignTolerance = 1e-9;
// Beyond this many types the bunching tolerance shrinks in proportion to
// the grid: neighbouring types' incomes then lie of themselves within a
// few millionths of each other (about 2e-6 apart at a million types), and
// a fixed tolerance would call most of the grid one bunched group.
inline constexpr int kBunchingToleranceTypes = 10000;

// The reform that harms nobody of a schedule in force
// (optimum/schedule_problem.hpp): the most revenue any allocation raises
// that leaves every type at least as well off and keeps every incentive
// constraint, checked like an optimum: all pairs of types, income rising,
// the bounds, and every type's utility at least its floor.
struct ReformResult {
  OptimumStatus status = OptimumStatus::SolverFailed;
  SolverStatus solverStatus = SolverStatus::NotRun;
  std::string solverMessage;
  int iterations = 0;
  Allocation allocation;
  // nu_i: revenue per unit of type i's utility at its floor (1..N).
  PerType floorMultipliers;
  // With participation: the transfer to those who do not work (0 without).
  double transfer = 0.0;
  double revenue = 0.0;          // sum m (z - c) of the reform
  double scheduleRevenue = 0.0;  // the same of the schedule in force
  double largestViolation = 0.0;
  double floorShortfall = 0.0;  // largest u_i^S - u_i over the types
  bool withinBounds = false;
  bool incomeRises = false;
  // The relaxation's answer passed the check: no allocation raises more.
  bool global = false;

  bool operator==(const ReformResult&) const = default;
};

// What the solver program computes for a schedule in force: the optimum
// that raises the schedule's own revenue (the like-for-like comparison)
// and the reform that harms nobody.
struct ScheduleInForceReport {
  bool evaluated = false;  // every type had a choice under the schedule
  std::string failure;     // why not
  OptimumResult optimum;
  ReformResult reform;

  bool operator==(const ScheduleInForceReport&) const = default;
};

// Both, as the report shows them.
struct OptimumReport {
  OptimumResult secondBest;
  FirstBestResult firstBest;

  bool operator==(const OptimumReport&) const = default;
};

}  // namespace optimal_tax
