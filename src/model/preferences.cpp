#include "model/preferences.hpp"

#include <cmath>

#include "model/constants.hpp"

namespace optimal_tax {

double utility(double consumption, double hours, const Preferences& preferences) {
  const double consumptionTerm = std::log(consumption);
  return consumptionTerm + preferences.leisureWeight * std::log(1.0 - hours);
}

double laborSupply(double netWage, double grant, double leisureWeight) {
  const double hours = (netWage - leisureWeight * grant) / ((1.0 + leisureWeight) * netWage);
  return hours < 0.0 ? 0.0 : hours;
}

double bundleUtility(double consumption, double income, double skill,
                     const Preferences& preferences) {
  const double hours = hoursFor(income, skill);
  if (!isFeasible(consumption, hours, preferences)) {
    return kInfeasible;
  }
  return utility(consumption, hours, preferences);
}

}  // namespace optimal_tax
