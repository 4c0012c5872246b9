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
// The first-best, with every skill and cost seen, starts from the flat tax.
#pragma once

#include <vector>

#include "optimum/optimum_result.hpp"
#include "optimum/schedule_problem.hpp"
#include "pipeline/model_run.hpp"

namespace optimal_tax {

// The run's economy must have the margin (run.model.participation).
OptimumReport solveParticipationOptimum(const ModelRun& run);

// A start: working bundles, a transfer and the start's name in the report.
struct TransferStart {
  const Allocation& allocation;
  double transfer;
  const char* name;
};

// The problem (with the margin) from every start, the best answer that
// passes the check kept: a local optimum.
OptimumResult solveParticipationSecondBest(const ScheduleProblem& problem,
                                           const std::vector<TransferStart>& starts);

// The reform that harms nobody of a schedule whose working bundles and
// transfer are given, each type's expected utility under it at least
// floors[i] (1..N): the most revenue, with the floors' multipliers, checked
// (every pair of working bundles, rising income, the bounds, every floor,
// at least the schedule's revenue); a local answer.
ReformResult solveParticipationReform(const ModelRun& run, const Allocation& schedule,
                                      double transfer, const PerType& floors);

}  // namespace optimal_tax
