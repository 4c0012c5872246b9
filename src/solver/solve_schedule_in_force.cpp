#include "solver/solve_schedule_in_force.hpp"

#include <algorithm>
#include <cmath>

#include "model/schedule_measures.hpp"
#include "optimum/schedule_check.hpp"
#include "solver/nonlinear_solver.hpp"
#include "solver/solve_optimum.hpp"
#include "solver/solve_participation.hpp"

namespace optimal_tax {

namespace {

// Each type's level of its bundle under the schedule: the reform's floors.
PerType levelFloorsOf(const Allocation& schedule, const SkillTable& n,
                      const Preferences& preferences) {
  PerType floors = perType(schedule.typeCount());
  for (TypeIndex i = 1; i <= schedule.typeCount(); ++i) {
    floors[i] = preferences.levelOf(schedule.c[i], hoursFor(schedule.z[i], n[i]));
  }
  return floors;
}

// A solution of the reform checked against the full problem: every pair of
// types, rising income, the bounds, every floor, and at least the
// schedule's revenue. Global where it is the convex relaxation's answer.
ReformResult checkedReform(const ModelRun& run, const ScheduleProblem& problem,
                           const ScheduleOutcome& outcome, const NonlinearSolution& solution,
                           bool relaxed) {
  ReformResult result;
  result.solverStatus = solution.status;
  result.solverMessage = describeSolverStatus(solution.status);
  result.iterations = solution.iterations;
  result.scheduleRevenue = totalRevenue(outcome.allocation, run.model.masses);
  if (!solution.converged()) {
    result.status = OptimumStatus::SolverFailed;
    return result;
  }
  result.allocation = solution.allocation;
  result.floorMultipliers = solution.floorMultipliers;
  const PerType floors = typeUtilities(outcome.allocation, 0.0, run.n, run.model);
  const bool passed = checkReform(problem, floors, result).empty();
  result.status = passed ? OptimumStatus::Solved : OptimumStatus::CheckFailed;
  result.global = passed && relaxed;
  return result;
}

}  // namespace

ReformResult solveReform(const ModelRun& run, const ScheduleOutcome& outcome) {
  ScheduleProblem problem = scheduleProblemOf(run, true);
  problem.levelFloors = levelFloorsOf(outcome.allocation, run.n, problem.preferences());
  const NonlinearSolution relaxed = solveConvexRelaxation(problem, outcome.allocation);
  const ReformResult certified = checkedReform(run, problem, outcome, relaxed, true);
  if (certified.status == OptimumStatus::Solved) {
    return certified;
  }
  // The relaxation leaves out the upward incentive rows; where its answer
  // breaks one, or where it found none, the reform is solved in bundles with
  // every row, from the relaxation's answer where there is one: a local
  // answer, checked as strictly, and said not to be certified.
  const NonlinearSolution full =
      solveScheduleProblem(problem, relaxed.converged() ? relaxed.allocation : outcome.allocation);
  const ReformResult local = checkedReform(run, problem, outcome, full, false);
  return local.status == OptimumStatus::Solved ? local : certified;
}

ScheduleInForceReport solveScheduleInForce(const ModelRun& run) {
  ScheduleInForceReport report;
  const ScheduleOutcome outcome =
      evaluateSchedule(run.economy.schedule, run.n, run.model, run.economy.requiredRevenue());
  if (!outcome.evaluated()) {
    report.failure = outcome.failure;
    return report;
  }
  report.evaluated = true;
  if (run.model.participation) {
    // The optimum at the schedule's revenue, counted with the shares, from
    // the schedule and from the flat tax; the reform keeps each type's
    // expected utility.
    ScheduleProblem problem = scheduleProblemOf(run, true);
    problem.flatTaxRevenue = scheduleRevenue(outcome, run.n, run.model);
    report.optimum = solveParticipationSecondBest(
        problem, {{outcome.allocation, outcome.grant, "schedule in force"},
                  {run.start, run.flatTax.grant, "flat-tax allocation"}});
    report.reform =
        solveParticipationReform(run, outcome.allocation, outcome.grant, outcome.utility);
    return report;
  }
  ScheduleProblem problem = scheduleProblemOf(run, true);
  problem.flatTaxRevenue = totalRevenue(outcome.allocation, run.model.masses);
  report.optimum = solveSecondBest(
      problem, {{outcome.allocation, "schedule in force"},
                {run.allocation, run.refine ? "refined allocation" : "flat-tax allocation"}});
  report.reform = solveReform(run, outcome);
  return report;
}

}  // namespace optimal_tax
