// A sweep's rows as people and scripts read them: a table for the terminal,
// JSON, and sweep.csv (one row per value, every number in full precision).
#pragma once

#include <string>
#include <vector>

#include "sweep/sweep_plan.hpp"
#include "sweep/sweep_row.hpp"

namespace optimal_tax {

std::string sweepTable(const SweepPlan& plan, const std::vector<SweepRow>& rows);

std::string sweepJson(const SweepPlan& plan, const std::vector<SweepRow>& rows);

std::string sweepCsv(const SweepPlan& plan, const std::vector<SweepRow>& rows);

}  // namespace optimal_tax
