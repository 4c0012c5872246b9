// sweep.svg: every value's marginal-rate schedule on one panel, coloured
// along the values, and the welfare gains over the flat tax (refined and
// optimum) against the value.
#pragma once

#include <string>
#include <vector>

#include "sweep/sweep_plan.hpp"
#include "sweep/sweep_row.hpp"

namespace optimal_tax {

std::string sweepSvg(const SweepPlan& plan, const std::vector<SweepRow>& rows);

}  // namespace optimal_tax
