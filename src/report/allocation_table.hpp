// Every type's bundle as a CSV table, for spreadsheets and scripts: the
// columns of report/type_table.hpp, all of them, one row per type. A
// schedule not computed (the optimum and the first-best with --no-optimum,
// the refinement where it did not run) leaves its columns empty. The
// optimum's and the flat tax's marginal rate is the type's wedge 1 - MRS at
// its bundle (model/schedule_rates.hpp); the refined schedule's is the rate
// to the next type, as its result file gives it. Money (skills,
// consumption, income, tax) is in the units the economy was given in;
// utility with money counted in units of the run's scale
// (model/money_scale.hpp), as the summary's welfare. Numbers carry 17
// significant digits, enough to give back every double; lines end in LF.
#pragma once

#include <string>

#include "optimum/optimum_result.hpp"
#include "pipeline/model_run.hpp"
#include "schedule/schedule_in_force_figures.hpp"

namespace optimal_tax {

std::string allocationCsv(const ModelRun& run, const OptimumReport* optimum = nullptr,
                          const std::vector<EvaluatedSchedule>& schedules = {});

}  // namespace optimal_tax
