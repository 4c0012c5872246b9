/*
 * Builds the preference form the options name and supplies helpers every form shares: the downward
 * hours-cost gap, an income kept within the hours bound, and a bundle's utility behind the common
 * feasibility rule.
 */
#include "model/preferences.hpp"

#include <cmath>

#include "model/constants.hpp"
#include "model/isoelastic_preferences.hpp"
#include "model/log_leisure_preferences.hpp"
#include "model/no_income_effect_preferences.hpp"

namespace optimal_tax {

std::shared_ptr<const Preferences> makePreferences(const PreferenceOptions& options) {
  switch (options.form) {
    case PreferenceForm::LogLeisure:
      return std::make_shared<LogLeisurePreferences>(options);
    case PreferenceForm::Isoelastic:
      return std::make_shared<IsoelasticPreferences>(options);
    case PreferenceForm::NoIncomeEffect:
      return std::make_shared<NoIncomeEffectPreferences>(options);
  }
  return nullptr;  // not reached: every form is a case above
}

bool hoursCostGap(const HoursDisutility& v, double z, double below, double above, MimicGap& gap) {
  // Written as !(z >= 0) so a NaN income is rejected as well.
  if (!(z >= 0.0)) {
    return false;
  }
  const SmoothTerms terms = v.gapBetween(z, below, above);
  gap = MimicGap{terms.value, terms.slope, terms.curvature};
  return true;
}

double incomeWithinHours(double hours, double skill, double maxHours) {
  double income = skill * hours;
  if (hours <= maxHours) {
    // Steps income down one double at a time until z / n no longer rounds above max_hours; hours
    // already beyond the bound skip the loop.
    while (income > 0.0 && hoursFor(income, skill) > maxHours) {
      income = std::nextafter(income, 0.0);
    }
  }
  return income;
}

double bundleUtility(double consumption, double income, double skill,
                     const Preferences& preferences) {
  const double hours = hoursFor(income, skill);
  if (!isFeasible(consumption, hours, preferences)) {
    return kInfeasible;
  }
  return preferences.utility(consumption, hours);
}

}  // namespace optimal_tax
