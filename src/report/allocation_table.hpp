// Every type's bundle as a CSV table, for spreadsheets and scripts.
//
//   type,skill,consumption,income,hours,utility,tax,average_rate,marginal_rate,
//   optimum_consumption,optimum_income,optimum_marginal_rate,optimum_average_rate
//
// one row per type: hours z / n, the type's own utility, the tax z - c it
// pays (negative: a transfer it receives), the average rate (z - c) / z
// (empty at zero income, or below) and the marginal rate 1 - (c_{i+1} - c_i) / (z_{i+1} - z_i)
// to the next type (empty for the last type and where income does not rise),
// and the type's bundle in the optimum solved directly with its marginal
// rate (the wedge 1 - MRS at the bundle, model/schedule_rates.hpp) and its
// average rate (all empty when it was not solved).
// Numbers carry 17 significant digits, enough to give back every double;
// lines end in LF.
#pragma once

#include <string>

#include "optimum/optimum_result.hpp"
#include "pipeline/model_run.hpp"

namespace optimal_tax {

std::string allocationCsv(const ModelRun& run, const OptimumReport* optimum = nullptr);

}  // namespace optimal_tax
