// What the summary says of the schedules in force given beside an economy:
// one section each in the table, one entry each of `schedules` in the JSON.
//
// JSON, per schedule (lowest skill first in every array):
//   name, form, grant, revenue_per_type, revenue_share_of_income,
//   requirement_gap_per_type, welfare, consumption_equivalent_to_optimum,
//   optimum {solved, welfare, solver_status, global},
//   surplus {per_type, share_of_income, consumption_equivalent},
//   reform {solved, global, solver_status, revenue_per_type},
//   implied_weights {utility, marginal, shared_groups},
//   types_at_kinks, not_working, gains_and_losses_against_first
// with null where a figure does not exist (--no-optimum, a reform or an
// optimum not found).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/model.hpp"
#include "schedule/schedule_in_force_figures.hpp"

namespace optimal_tax {

std::string scheduleInForceSections(const std::vector<EvaluatedSchedule>& schedules,
                                    const Model& model);

nlohmann::ordered_json scheduleInForceJson(const std::vector<EvaluatedSchedule>& schedules,
                                           const Model& model);

}  // namespace optimal_tax
