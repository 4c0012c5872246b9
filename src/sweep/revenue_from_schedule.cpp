/*
 * Resolves a revenue requirement from a named schedule. It finds that schedule among those given
 * and evaluates it, grant as given, on the economy's own types in model units. It then writes the
 * revenue per type back into the economy in the economy's own units. An empty revenue_from leaves
 * the economy untouched.
 */
#include "sweep/revenue_from_schedule.hpp"

#include <cmath>

#include "model/economy_keys.hpp"
#include "model/model.hpp"
#include "model/money_scale.hpp"
#include "schedule/schedule_outcome.hpp"
#include "skills/skill_levels.hpp"

namespace optimal_tax {

std::string requirementFromSchedule(Economy& economy,
                                    const std::vector<ScheduleOptions>& schedules) {
  const std::string& name = economy.government.revenueFrom;
  if (name.empty()) {
    return "";
  }
  const ScheduleOptions* named = nullptr;
  std::string given;
  for (const ScheduleOptions& schedule : schedules) {
    // Where several schedules share the name, the last one wins, while every name goes into the
    // list the error message shows.
    named = schedule.name == name ? &schedule : named;
    if (!given.empty()) {
      given += ", ";
    }
    given += '"';
    given += schedule.name;
    given += '"';
  }
  if (named == nullptr) {
    return "government.revenue_from: no schedule in force is named \"" + name + "\" (" +
           (given.empty() ? std::string("none is given") : "given: " + given) + ")";
  }
  // The schedule as given, in the units the economy is solved in, on the
  // economy's own types.
  const double scale = moneyScaleOf(economy);
  const Economy solved = inModelUnits(economy, scale);
  SkillTable n = perType(solved.typeCount());
  CdfTable cdf;
  if (skillLevels(solved, n, cdf).status == SolveStatus::Failed) {
    return "government.revenue_from: the economy's skills could not be placed";
  }
  Model model(solved);
  model.useSkills(solved, n);
  ScheduleOptions asGiven = scheduleInModelUnits(*named, scale);
  // The schedule is evaluated as given, with no revenue to meet, so its grant is not balanced.
  asGiven.balance = ScheduleBalance::AsGiven;
  const ScheduleOutcome outcome = evaluateSchedule(asGiven, n, model, 0.0);
  if (!outcome.evaluated()) {
    return "government.revenue_from: the schedule \"" + name +
           "\" cannot be evaluated as given: " + outcome.failure;
  }
  // Total revenue is averaged over the types, then scaled back to the economy's units. For
  // example, 12 raised over 4 types at scale 100 gives 300 per type.
  const double perType = scheduleRevenue(outcome, n, model) / solved.typeCount() * scale;
  // The negated test also refuses NaN, which fails every comparison.
  if (!(perType >= 0.0) || !std::isfinite(perType)) {
    return "government.revenue_from: the schedule \"" + name + "\" raises " + numberText(perType) +
           " per type, less than nothing; a requirement is at least 0";
  }
  economy.government.revenuePerType = perType;
  return "";
}

}  // namespace optimal_tax
