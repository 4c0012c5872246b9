// Every type's bundle as a CSV table, for spreadsheets and scripts.
//
//   type,skill,weight,
//   optimum_consumption,optimum_income,optimum_hours,optimum_utility,optimum_tax,
//   optimum_average_rate,optimum_marginal_rate,
//   flat_tax_consumption,...,flat_tax_marginal_rate,
//   refined_consumption,...,refined_marginal_rate
//
// one row per type, and for each schedule - the optimum solved directly
// first, then the best flat tax, then the refined schedule - the same seven
// columns, each prefixed by its schedule: the bundle, hours z / n, the
// type's own utility, the tax z - c it pays (negative: a transfer it
// receives), the average rate (z - c) / z and the marginal rate. The
// optimum's and the flat tax's marginal rate is the type's wedge 1 - MRS at
// its bundle (model/schedule_rates.hpp); the refined schedule's is the rate
// 1 - (c_{i+1} - c_i) / (z_{i+1} - z_i) to the next type, as its result file
// gives it (empty for the last type and where income does not rise). A type
// that does not work has no rate (the optimum's rule of
// optimum/schedule_figures.hpp); a schedule not computed (the optimum with
// --no-optimum, the refinement where it did not run) leaves its columns
// empty. Each schedule in force given adds four columns, named after it:
// NAME_income, NAME_consumption, NAME_marginal_rate (the rate the type
// faces, schedule/schedule_outcome.hpp) and NAME_implied_weight (the
// utility weight its reform implies, schedule/schedule_in_force_figures.hpp;
// empty where there is none). Where workers choose whether to work at all,
// four columns follow: optimum_share_working,
// optimum_participation_tax_rate, flat_tax_share_working and
// flat_tax_participation_tax_rate, the share of the type that works and
// (T_i - T(0)) / z_i of its working bundle (optimum/schedule_figures.hpp;
// the first two empty where the optimum was not solved). Money (skills, consumption, income, tax) is
// in the units the economy was given in; utility with money counted in
// units of the run's scale (model/money_scale.hpp), as the summary's welfare.
// Numbers carry 17 significant digits, enough to give back every double;
// lines end in LF.
#pragma once

#include <string>

#include "optimum/optimum_result.hpp"
#include "pipeline/model_run.hpp"
#include "schedule/schedule_in_force_figures.hpp"

namespace optimal_tax {

std::string allocationCsv(const ModelRun& run, const OptimumReport* optimum = nullptr,
                          const std::vector<EvaluatedSchedule>& schedules = {});

}  // namespace optimal_tax
