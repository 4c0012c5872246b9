// Every type's bundle as a CSV table, for spreadsheets and scripts.
//
//   type,skill,consumption,income,hours,utility,tax,average_rate,marginal_rate
//
// one row per type: hours z / n, the type's own utility, the tax z - c it
// pays (negative: a transfer it receives), the average rate (z - c) / z
// (empty at zero income) and the marginal rate 1 - (c_{i+1} - c_i) / (z_{i+1} - z_i)
// to the next type (empty for the last type and where income does not rise).
// Numbers carry 17 significant digits, enough to give back every double;
// lines end in LF.
#pragma once

#include <string>

#include "app/run_model.hpp"

namespace optimal_tax {

std::string allocationCsv(const RunTables& run);

}  // namespace optimal_tax
