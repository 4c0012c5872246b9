// The schedule problem handed to a nonlinear-programming solver: Ipopt, an
// interior-point method for large sparse problems with smooth constraints,
// given exact first and second derivatives, in one of two formulations:
// in bundles (solver/bundle_space_nlp.hpp) or, as a convex relaxation, in
// utilities and incomes (solver/utility_space_nlp.hpp).
#pragma once

#include <vector>

#include "model/tables.hpp"
#include "optimum/schedule_problem.hpp"
#include "optimum/solver_status.hpp"
#include "solver/neighbour_incentive_rows.hpp"
#include "solver/solver_options.hpp"

namespace optimal_tax {

// The multipliers of a solve as the solver holds them: of every row (its
// sign convention), and of the unknowns' lower and upper bounds. A solve of
// the same problem may start from them (with its primal start), so that its
// first Newton steps see the curvature the constraints' multipliers give
// the Lagrangian rather than an estimate of them.
struct Multipliers {
  std::vector<double> rows;
  std::vector<double> lowerBounds;
  std::vector<double> upperBounds;

  bool empty() const { return rows.empty(); }
};

struct NonlinearSolution {
  SolverStatus status = SolverStatus::NotRun;  // to be checked, not trusted
  Allocation allocation;
  // d W* / d R taken with the opposite sign: the welfare one more unit of
  // revenue (less required of the types) would buy.
  double budgetMultiplier = 0.0;
  int iterations = 0;
  // The reform's: the multiplier of each type's utility floor, in revenue
  // per unit of utility (1..N); empty otherwise.
  PerType floorMultipliers;
  // With participation: the transfer c0 to those who do not work (second
  // best), or each type's threshold on the cost of working and its
  // non-workers' consumption (first best, 1..N).
  double transfer = 0.0;
  PerType thresholds;
  PerType idleConsumption;
  // Whether the formulation could turn its final point into bundles.
  bool answerDefined = true;
  // With SolverOptions::checkDerivatives: the entries the derivative checker
  // flagged (first and second derivatives), or -1 when it did not report.
  int derivativeErrors = -1;
  // Whether the answer's Newton systems were solved by MUMPS: asked to, or
  // after the solve failed with the band solver.
  bool generalLinearSolver = false;
  // The participation problem's final multipliers; empty for the others.
  Multipliers multipliers;

  bool converged() const { return optimal_tax::converged(status); }
};

// Solves the problem in bundles from the given starting allocation (moved
// inside the bounds where it lies outside), with every incentive row: a
// local answer. With problem.levelFloors given, the reform that harms nobody
// (most revenue, each type's utility at least its floor), with the floors'
// multipliers. Nothing reaches standard output.
NonlinearSolution solveScheduleProblem(const ScheduleProblem& problem, const Allocation& start,
                                       const SolverOptions& options = {});

// Solves the second-best problem's convex relaxation in utilities and
// incomes: a global optimum of the relaxation, to be checked against the
// full problem, and much cheaper to find. The answer is given in bundles.
NonlinearSolution solveRelaxedScheduleProblem(const ScheduleProblem& problem,
                                              const Allocation& start,
                                              const SolverOptions& options = {});

// The relaxation (or, with problem.levelFloors, the reform) as the report
// solves it: by the interior-point method with banded Newton systems
// (solver/relaxation_interior_point.hpp); where that stops short of the
// optimum, by Ipopt, held to kRelaxationFallbackIterations so that a solve
// that makes no progress hands over at once.
NonlinearSolution solveConvexRelaxation(const ScheduleProblem& problem, const Allocation& start);
inline constexpr int kRelaxationFallbackIterations = 100;

// Solves the reform that harms nobody (problem.levelFloors given) in
// utilities and incomes: convex, like the relaxation, and with the same
// incentive rows; the answer in bundles with the floors' multipliers.
NonlinearSolution solveReformProblem(const ScheduleProblem& problem, const Allocation& start,
                                     const SolverOptions& options = {});

// The problem with participation (problem.model.participation set) in
// bundles and the transfer, from the working bundles and transfer given: a
// local answer (solver/participation_nlp.hpp). With incentiveCompatible
// false, its first-best (solver/participation_first_best_nlp.hpp).
// Where working means at least some least hours, which lower bundles lie
// beyond the reach of the type above is chosen from the start and revised
// from each answer (solver/beyond_reach.hpp).
NonlinearSolution solveParticipationProblem(const ScheduleProblem& problem, const Allocation& start,
                                            double startTransfer, const SolverOptions& options = {},
                                            const Multipliers& startMultipliers = {});

// The same with that choice fixed (beyond, 1..N; empty for every pair
// within reach): one solve, a restriction of the problem.
NonlinearSolution solveParticipationWithReach(const ScheduleProblem& problem,
                                              const Allocation& start, double startTransfer,
                                              const BeyondReach& beyond);

}  // namespace optimal_tax
