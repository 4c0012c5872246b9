#include "solver/solve_participation.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "model/participation_measures.hpp"
#include "optimum/schedule_check.hpp"
#include "solver/nonlinear_solver.hpp"
#include "solver/participation_first_best.hpp"
#include "solver/solve_optimum.hpp"

namespace optimal_tax {

namespace {

ScheduleProblem participationProblem(const ModelRun& run, bool incentiveCompatible) {
  ScheduleProblem problem;
  problem.n = run.n;
  problem.model = run.model;
  problem.flatTaxRevenue = participationRevenue(run.start, run.flatTax.grant, run.n, run.model);
  problem.incentiveCompatible = incentiveCompatible;
  return problem;
}

OptimumResult solveFrom(const ScheduleProblem& problem, const Allocation& start, double transfer,
                        const char* startName) {
  return checkedAnswer(problem, solveParticipationProblem(problem, start, transfer), startName);
}

// The optimum of the economy with everybody at work, raising the
// requirement; none where it was not found.
std::optional<Allocation> optimumWithEverybodyAtWork(const ModelRun& run) {
  ScheduleProblem problem = scheduleProblemOf(run, true);
  problem.model.participation = nullptr;
  problem.flatTaxRevenue = run.economy.requiredRevenue();
  const OptimumResult result = solveSecondBest(problem, {{run.start, "flat-tax allocation"}});
  if (result.status == OptimumStatus::SolverFailed) {
    return std::nullopt;
  }
  return result.allocation;
}

// Type by type given the budget's multiplier where the criterion allows;
// the general solver otherwise.
FirstBestResult solveFirstBestWithParticipation(const ModelRun& run) {
  const ScheduleProblem problem = participationProblem(run, false);
  NonlinearSolution solution = solveParticipationFirstBest(problem, run.start, run.flatTax.grant);
  if (!solution.converged()) {
    solution = solveParticipationProblem(problem, run.start, run.flatTax.grant);
  }
  FirstBestResult result;
  result.solverStatus = solution.status;
  result.solverMessage = describeSolverStatus(solution.status);
  if (!solution.converged()) {
    return result;
  }
  const int types = problem.typeCount();
  result.allocation = solution.allocation;
  result.idleConsumption = solution.idleConsumption;
  result.thresholds = solution.thresholds;
  result.welfare = thresholdWelfare(result.allocation, result.idleConsumption, result.thresholds,
                                    run.n, run.model);
  const double revenue =
      thresholdRevenue(result.allocation, result.idleConsumption, result.thresholds, run.model);
  const double gap = revenue - problem.flatTaxRevenue;
  result.solved =
      std::isfinite(result.welfare) && std::fabs(gap) <= kBudgetTolerancePerType * types;
  if (!result.solved) {
    result.solverMessage = "the first-best answer failed the budget check";
  }
  return result;
}

}  // namespace

OptimumResult solveParticipationSecondBest(const ScheduleProblem& problem,
                                           const std::vector<TransferStart>& starts) {
  OptimumResult best;
  for (const TransferStart& start : starts) {
    OptimumResult other = solveFrom(problem, start.allocation, start.transfer, start.name);
    if (other.solverStatus == SolverStatus::OutOfMemory) {
      return other;  // memory is short: no other start will fare better
    }
    if (best.start.empty() || betterAnswer(other, best)) {
      best = std::move(other);
    }
  }
  best.global = false;
  return best;
}

OptimumReport solveParticipationOptimum(const ModelRun& run) {
  const ScheduleProblem problem = participationProblem(run, true);
  const double grant = run.flatTax.grant;
  std::vector<TransferStart> starts = {{run.start, grant, "flat-tax allocation"}};
  const std::optional<Allocation> atWork = optimumWithEverybodyAtWork(run);
  if (atWork) {
    starts.push_back({*atWork, grant, "optimum with everybody at work"});
    starts.push_back({*atWork, 0.5 * grant, "optimum with everybody at work, half the transfer"});
  }
  return OptimumReport{solveParticipationSecondBest(problem, starts),
                       solveFirstBestWithParticipation(run)};
}

ReformResult solveParticipationReform(const ModelRun& run, const Allocation& schedule,
                                      double transfer, const PerType& floors) {
  ScheduleProblem problem = participationProblem(run, true);
  problem.levelFloors = floors;
  const NonlinearSolution solution = solveParticipationProblem(problem, schedule, transfer);
  ReformResult result;
  result.solverStatus = solution.status;
  result.solverMessage = describeSolverStatus(solution.status);
  result.iterations = solution.iterations;
  result.scheduleRevenue = participationRevenue(schedule, transfer, run.n, run.model);
  if (!solution.converged()) {
    result.status = OptimumStatus::SolverFailed;
    return result;
  }
  const Allocation& x = solution.allocation;
  result.allocation = x;
  result.transfer = solution.transfer;
  result.floorMultipliers = solution.floorMultipliers;
  result.revenue = participationRevenue(x, solution.transfer, run.n, run.model);
  // The check of an optimum, less its budget: the reform's revenue is what
  // it maximises, and it must raise at least the schedule's.
  problem.flatTaxRevenue = result.revenue;
  const OptimumCheck check = checkParticipationSchedule(problem, x, solution.transfer);
  result.largestViolation = check.largestViolation;
  result.withinBounds = check.withinBounds;
  result.incomeRises = check.incomeRises;
  const Preferences& preferences = *run.model.preferences;
  const double idle = idleUtility(solution.transfer, preferences);
  result.floorShortfall = -INFINITY;
  bool finite = true;
  for (TypeIndex i = 1; i <= x.typeCount(); ++i) {
    const double u = bundleUtility(x.c[i], x.z[i], run.n[i], preferences);
    result.floorShortfall = std::max(result.floorShortfall,
                                     floors[i] - run.model.participation->expectedUtility(u, idle));
    finite = finite && std::isfinite(result.floorMultipliers[i]);
  }
  const bool raisesAtLeast =
      result.revenue >= result.scheduleRevenue - kBudgetTolerancePerType * x.typeCount();
  const bool passed = result.largestViolation <= kViolationTolerance &&
                      result.floorShortfall <= kViolationTolerance && result.withinBounds &&
                      result.incomeRises && raisesAtLeast && finite;
  result.status = passed ? OptimumStatus::Solved : OptimumStatus::CheckFailed;
  result.global = false;
  return result;
}

}  // namespace optimal_tax
