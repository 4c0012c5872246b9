#include "solver/solve_participation.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "flat_tax/participation_flat_tax.hpp"
#include "model/participation_measures.hpp"
#include "optimum/schedule_check.hpp"
#include "skills/skill_levels.hpp"
#include "solver/coarse_grid_start.hpp"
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

// One solve, checked; its final multipliers into kept where given.
OptimumResult solveFrom(const ScheduleProblem& problem, const Allocation& start, double transfer,
                        const char* startName, Multipliers* kept = nullptr,
                        const SolverOptions& options = {},
                        const Multipliers& startMultipliers = {}) {
  NonlinearSolution solution =
      solveParticipationProblem(problem, start, transfer, options, startMultipliers);
  OptimumResult answer = checkedAnswer(problem, solution, startName);
  if (kept) {
    *kept = std::move(solution.multipliers);
  }
  return answer;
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

// The optimum from the flat tax's bundles and from the optimum with
// everybody at work, with its transfer and with half of it.
OptimumResult secondBestFromEveryStart(const ModelRun& run, Multipliers* kept) {
  const ScheduleProblem problem = participationProblem(run, true);
  const double grant = run.flatTax.grant;
  std::vector<TransferStart> starts = {{run.start, grant, "flat-tax allocation"}};
  const std::optional<Allocation> atWork = optimumWithEverybodyAtWork(run);
  if (atWork) {
    starts.push_back({*atWork, grant, "optimum with everybody at work"});
    starts.push_back({*atWork, 0.5 * grant, "optimum with everybody at work, half the transfer"});
  }
  return solveParticipationSecondBest(problem, starts, kept);
}

// The run's economy on a coarser grid of types, under the run's flat tax
// (its bundles the start, its revenue the requirement); none where the
// economy's types cannot be chosen or its skills not found.
std::unique_ptr<ModelRun> coarserRun(const ModelRun& run, int types) {
  const std::optional<Economy> fewer = withFewerTypes(run.economy, types);
  if (!fewer) {
    return nullptr;
  }
  auto coarse = std::make_unique<ModelRun>(*fewer, Model(*fewer), false);
  coarse->skills = skillLevels(coarse->economy, coarse->n, coarse->cdf);
  if (coarse->skills.status == SolveStatus::Failed) {
    return nullptr;
  }
  coarse->model.useSkills(coarse->economy, coarse->n);
  coarse->flatTax = run.flatTax;
  workingBundlesUnderFlatTax(coarse->n, run.flatTax.rate, run.flatTax.grant, coarse->model,
                             coarse->start);
  coarse->allocation = coarse->start;
  return coarse;
}

// "flat-tax allocation, through the optima of 10000 and 100000 types".
std::string startThroughGrids(const std::string& start, const std::vector<int>& grids) {
  std::string name = start + ", through the optim" + (grids.size() == 1 ? "um" : "a") + " of ";
  for (std::size_t k = 0; k < grids.size(); ++k) {
    name += (k == 0 ? "" : k + 1 == grids.size() ? " and " : ", ") + std::to_string(grids[k]);
  }
  return name + " types";
}

// The optimum of the run's economy, a local one, with its multipliers
// (into kept). On a grid finer than continuation allows to solve directly
// it is solved first on a coarser grid (the same way), and that answer and
// its multipliers, carried to this grid, are its one start; where that
// fails, and on coarser grids, it is the best of every start. The answer
// keeps its first start's name; grids gets the sizes of the coarser grids
// it went through, coarsest first.
OptimumResult participationSecondBest(const ModelRun& run, const GridContinuation& continuation,
                                      std::vector<int>& grids, Multipliers& kept) {
  const int types = static_cast<int>(run.n.size()) - 1;
  const std::unique_ptr<ModelRun> coarse = types > continuation.largestDirectGrid
                                               ? coarserRun(run, types / continuation.coarsening)
                                               : nullptr;
  if (coarse) {
    std::vector<int> coarser;
    Multipliers coarseMultipliers;
    const OptimumResult coarseAnswer =
        participationSecondBest(*coarse, continuation, coarser, coarseMultipliers);
    if (coarseAnswer.status == OptimumStatus::Solved) {
      const Allocation start = carriedToFinerGrid(coarse->n, coarseAnswer.allocation, run.n);
      SolverOptions options;
      options.initialBarrier = continuation.carriedStartBarrier;
      options.bandIterationLimit = continuation.carriedStartBandIterations;
      OptimumResult answer = solveFrom(
          participationProblem(run, true), start, coarseAnswer.transfer, coarseAnswer.start.c_str(),
          &kept, options, carriedMultipliers(coarse->n, coarseMultipliers, run.n));
      if (answer.status == OptimumStatus::Solved) {
        coarser.push_back(coarse->economy.typeCount());
        grids = std::move(coarser);
        answer.global = false;
        return answer;
      }
    }
  }
  return secondBestFromEveryStart(run, &kept);
}

}  // namespace

OptimumResult solveParticipationSecondBest(const ScheduleProblem& problem,
                                           const std::vector<TransferStart>& starts,
                                           Multipliers* bestMultipliers) {
  OptimumResult best;
  for (const TransferStart& start : starts) {
    Multipliers multipliers;
    OptimumResult other =
        solveFrom(problem, start.allocation, start.transfer, start.name, &multipliers);
    if (other.solverStatus == SolverStatus::OutOfMemory) {
      return other;  // memory is short: no other start will fare better
    }
    if (best.start.empty() || betterAnswer(other, best)) {
      best = std::move(other);
      if (bestMultipliers) {
        *bestMultipliers = std::move(multipliers);
      }
    }
  }
  best.global = false;
  return best;
}

std::optional<std::string> GridContinuation::check() const {
  if (largestDirectGrid < kMinTypes) {
    return "the largest grid solved directly must have at least " + std::to_string(kMinTypes) +
           " types";
  }
  if (coarsening < 2) {
    return "a coarser grid must have at most half the types";
  }
  if (!(carriedStartBarrier > 0.0 && carriedStartBarrier < 1.0)) {
    return "the first barrier parameter from a carried answer must lie between 0 and 1";
  }
  if (carriedStartBandIterations < 1) {
    return "the band solver must have at least one iteration from a carried answer";
  }
  return std::nullopt;
}

OptimumReport solveParticipationOptimum(const ModelRun& run, const GridContinuation& continuation) {
  if (const std::optional<std::string> fault = continuation.check()) {
    OptimumReport refused;
    refused.secondBest.solverStatus = SolverStatus::SetupFailed;
    refused.secondBest.solverMessage = *fault;
    return refused;
  }
  std::vector<int> grids;
  Multipliers multipliers;
  OptimumResult secondBest = participationSecondBest(run, continuation, grids, multipliers);
  if (!grids.empty()) {
    secondBest.start = startThroughGrids(secondBest.start, grids);
  }
  return OptimumReport{std::move(secondBest), solveFirstBestWithParticipation(run)};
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
  result.allocation = solution.allocation;
  result.transfer = solution.transfer;
  result.floorMultipliers = solution.floorMultipliers;
  const bool passed = checkReform(problem, floors, result).empty();
  result.status = passed ? OptimumStatus::Solved : OptimumStatus::CheckFailed;
  result.global = false;
  return result;
}

}  // namespace optimal_tax
