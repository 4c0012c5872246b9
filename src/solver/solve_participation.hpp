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

#include "optimum/optimum_result.hpp"
#include "pipeline/model_run.hpp"

namespace optimal_tax {

// The run's economy must have the margin (run.model.participation).
OptimumReport solveParticipationOptimum(const ModelRun& run);

}  // namespace optimal_tax
