// The revenue requirement read from a schedule in force
// (government.revenue_from): the economy must raise what the named
// schedule, as given (its grant not balanced), raises from the economy's
// own types, so that the optimum and the flat tax are compared with the
// schedule a country has at the revenue it raises today. Resolved per
// economy: a sweep of a skill or preference key moves it.
#pragma once

#include <string>
#include <vector>

#include "model/economy.hpp"

namespace optimal_tax {

// Sets economy.government.revenue_per_type to what the schedule named by
// government.revenue_from (one of schedules) raises per type, in the
// units the economy is given in; nothing where revenue_from is empty. ""
// or why it cannot (no schedule of that name, one that cannot be
// evaluated, a revenue below zero).
std::string requirementFromSchedule(Economy& economy,
                                    const std::vector<ScheduleOptions>& schedules);

}  // namespace optimal_tax
