/*
 * Supplies the default chooseEach, which asks choose type by type, and makeTaxSchedule, which
 * builds the schedule matching the options' form.
 */
#include "schedule/tax_schedule.hpp"

#include "schedule/menu_schedule.hpp"
#include "schedule/piecewise_linear_schedule.hpp"
#include "schedule/power_schedule.hpp"

namespace optimal_tax {

std::vector<ScheduleChoice> TaxSchedule::chooseEach(const SkillTable& n,
                                                    const Preferences& preferences,
                                                    const PerType& leastIncome) const {
  // Slot 0 stays default (infeasible), because types run from index 1 to n.size() - 1.
  std::vector<ScheduleChoice> choices(n.size());
  for (std::size_t i = 1; i < n.size(); ++i) {
    choices[i] = choose(n[i], preferences, leastIncome[i]);
  }
  return choices;
}

std::unique_ptr<TaxSchedule> makeTaxSchedule(const ScheduleOptions& options, double extraGrant) {
  switch (options.form) {
    case ScheduleForm::Brackets:
      // Brackets and power add extraGrant to their own grant, and points are given extraGrant
      // alone. A menu ignores extraGrant, and None yields nullptr.
      return bracketsSchedule(options.thresholds, options.rates, options.grant + extraGrant);
    case ScheduleForm::Points:
      return pointsSchedule(options.pointIncomes(), options.pointTaxes(), extraGrant);
    case ScheduleForm::Power:
      return std::make_unique<PowerSchedule>(options.level, options.progressivity,
                                             options.grant + extraGrant);
    case ScheduleForm::Menu:
      return std::make_unique<MenuSchedule>(options.pointIncomes(), options.menuConsumptions());
    case ScheduleForm::None:
      break;
  }
  return nullptr;
}

}  // namespace optimal_tax
