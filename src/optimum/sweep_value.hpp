// One value of a sweep, run in the solver program: the economy, its flat
// tax and refinement, and (when asked) its optimum and first-best bound.
#pragma once

#include "model/economy.hpp"
#include "report/sweep_row.hpp"

namespace optimal_tax {

SweepRow runSweepValue(const Economy& economy, double value, bool withOptimum);

}  // namespace optimal_tax
