// The rows of an income sample that no skill chooses under the schedule
// they were earned under, as skills.unchosen left them out or moved them,
// for the researcher to look at one by one: a CSV table with the line of
// each row in the income file, its income and weight as read, what was
// done with it ("left out" or "moved") and the income it was calibrated at
// (empty where it was left out). Numbers carry 17 significant digits;
// lines end in LF.
#pragma once

#include <string>

#include "model/economy.hpp"

namespace optimal_tax {

std::string unchosenIncomesCsv(const CalibrationCounts& counts);

}  // namespace optimal_tax
