#include "schedule/tax_schedule.hpp"

#include "schedule/menu_schedule.hpp"
#include "schedule/piecewise_linear_schedule.hpp"
#include "schedule/power_schedule.hpp"

namespace optimal_tax {

std::unique_ptr<TaxSchedule> makeTaxSchedule(const ScheduleOptions& options, double extraGrant) {
  switch (options.form) {
    case ScheduleForm::Brackets:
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
