// The optimum of a run's economy when workers choose whether to work at
// all, and its first-best bound.
//
// The problem (solver/participation_nlp.hpp) is not convex, so no answer is
// certified global. It is solved from several starts and the best answer
// that passes the independent check kept (optimum/schedule_check.hpp):
//   - the flat tax's working bundles and its grant as the transfer;
//   - the optimum of the same economy with everybody at work (solved as
//     the economy without the margin, raising the same requirement), with
//     the flat tax's grant as the transfer;
//   - the same bundles with half that transfer, where work pays more.
// On a fine grid of types the starts give way to the answer on a coarser
// grid (GridContinuation below), and the report names the grids it went
// through. The first-best, with every skill and cost seen, starts from the
// flat tax.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "optimum/optimum_result.hpp"
#include "optimum/schedule_problem.hpp"
#include "pipeline/model_run.hpp"
#include "solver/nonlinear_solver.hpp"

namespace optimal_tax {

// How the optimum of a fine grid of types is found through coarser ones
// (solver/coarse_grid_start.hpp). The three starts cost more iterations the
// finer the grid (at 100,000 types 84, 252 and more than 400), where from
// the answer on 10,000 types and its multipliers, carried over, the one
// solve takes 10: a grid of more than largestDirectGrid types whose types
// can be chosen is solved from the answer on a grid of 1/coarsening as
// many, found the same way, and only where that fails from the three
// starts.
struct GridContinuation {
  int largestDirectGrid = 20000;
  int coarsening = 10;
  // The carried answer lies next to the optimum, so its solve starts with
  // a small barrier parameter: from 1e-6 (the other starts') it took 65
  // iterations at 100,000 types, wandering once the parameter fell to 1e-9;
  // from 1e-8 16, to the same welfare (3e-14 apart); from 1e-9 15, but to
  // a point 1.4e-9 worse in welfare (measured without the multipliers).
  double carriedStartBarrier = 1e-8;
  // The carried answer's solve takes 10 to 12 iterations from 30,000 to
  // 100,000 types with the band solver. At 1,000,000 types the band's steps
  // lead it astray (docs/performance.md), while MUMPS converges from the
  // same start: a solve with the band solver that has not converged in this
  // many iterations has stalled, and MUMPS takes over.
  int carriedStartBandIterations = 40;

  // The first setting out of range, in words, or none.
  std::optional<std::string> check() const;
};

// The run's economy must have the margin (run.model.participation). A
// continuation that fails its check is refused (SetupFailed, its fault the
// message) before anything is solved.
OptimumReport solveParticipationOptimum(const ModelRun& run,
                                        const GridContinuation& continuation = {});

// A start: working bundles, a transfer and the start's name in the report.
struct TransferStart {
  const Allocation& allocation;
  double transfer;
  const char* name;
};

// The problem (with the margin) from every start, the best answer that
// passes the check kept: a local optimum (its multipliers into
// bestMultipliers where given).
OptimumResult solveParticipationSecondBest(const ScheduleProblem& problem,
                                           const std::vector<TransferStart>& starts,
                                           Multipliers* bestMultipliers = nullptr);

// The reform that harms nobody of a schedule whose working bundles and
// transfer are given, each type's expected utility under it at least
// floors[i] (1..N): the most revenue, with the floors' multipliers, checked
// (every pair of working bundles, rising income, the bounds, every floor,
// at least the schedule's revenue); a local answer.
ReformResult solveParticipationReform(const ModelRun& run, const Allocation& schedule,
                                      double transfer, const PerType& floors);

}  // namespace optimal_tax
