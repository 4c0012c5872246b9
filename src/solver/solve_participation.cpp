#include "solver/solve_participation.hpp"

#include <cmath>
#include <utility>
#include <vector>

#include "model/participation_measures.hpp"
#include "optimum/schedule_check.hpp"
#include "solver/nonlinear_solver.hpp"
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
  const NonlinearSolution solution = solveParticipationProblem(problem, start, transfer);
  OptimumResult result;
  result.start = startName;
  result.solverStatus = solution.status;
  result.solverMessage = describeSolverStatus(solution.status);
  result.iterations = solution.iterations;
  if (!solution.converged()) {
    result.status = OptimumStatus::SolverFailed;
    return result;
  }
  result.allocation = solution.allocation;
  result.transfer = solution.transfer;
  result.welfare =
      participationWelfare(solution.allocation, solution.transfer, problem.n, problem.model);
  result.budgetMultiplier = solution.budgetMultiplier;
  result.check = checkParticipationSchedule(problem, solution.allocation, solution.transfer);
  result.status = result.check.passed && std::isfinite(result.welfare) ? OptimumStatus::Solved
                                                                       : OptimumStatus::CheckFailed;
  result.bunchedGroups = bunchedGroups(solution.allocation);
  return result;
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

FirstBestResult solveFirstBestWithParticipation(const ModelRun& run) {
  const ScheduleProblem problem = participationProblem(run, false);
  const NonlinearSolution solution =
      solveParticipationProblem(problem, run.start, run.flatTax.grant);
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

OptimumReport solveParticipationOptimum(const ModelRun& run) {
  const ScheduleProblem problem = participationProblem(run, true);
  const double grant = run.flatTax.grant;
  OptimumResult best = solveFrom(problem, run.start, grant, "flat-tax allocation");
  if (best.solverStatus != SolverStatus::OutOfMemory) {
    if (const std::optional<Allocation> atWork = optimumWithEverybodyAtWork(run)) {
      for (const auto& [transfer, name] : std::vector<std::pair<double, const char*>>{
               {grant, "optimum with everybody at work"},
               {0.5 * grant, "optimum with everybody at work, half the transfer"}}) {
        OptimumResult other = solveFrom(problem, *atWork, transfer, name);
        if (betterAnswer(other, best)) {
          best = std::move(other);
        }
      }
    }
  }
  best.global = false;
  return OptimumReport{std::move(best), solveFirstBestWithParticipation(run)};
}

}  // namespace optimal_tax
