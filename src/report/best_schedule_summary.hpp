// What the summary says of the best schedules of simple forms: one section
// each in the table, one entry each of `best` in the JSON:
//   form, status ("found", "limits not met", "not found"), parameters (as a
//   schedule file names them: thresholds, rates and grant, or level,
//   progressivity and grant), welfare, gain (as consumption for everybody
//   over the flat tax), share_of_optimum_gain, starts, starts_at_best,
//   limits_binding (keys), revenue_per_type, requirement_gap_per_type,
//   losses_against, largest_loss, failure
// with null where a figure does not exist.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "report/best_schedules.hpp"

namespace optimal_tax {

std::string bestScheduleSections(const std::vector<BestScheduleReport>& best);

nlohmann::ordered_json bestScheduleJson(const std::vector<BestScheduleReport>& best);

// The warnings the best schedules give: a form few searches reached.
std::vector<std::string> bestScheduleWarnings(const std::vector<BestScheduleReport>& best);

}  // namespace optimal_tax
