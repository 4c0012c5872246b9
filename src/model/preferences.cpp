#include "model/preferences.hpp"

#include <cmath>

#include "model/constants.hpp"

namespace optimal_tax {

double utility(double consumption, double hours) {
  const double consumptionTerm = std::log(consumption);
  return consumptionTerm + std::log(1.0 - hours);
}

double hoursFor(double income, double skill) {
  return income / skill;
}

double laborSupply(double netWage, double grant) {
  const double hours = (netWage - grant) / (2.0 * netWage);
  return hours < 0.0 ? 0.0 : hours;
}

bool isFeasible(double consumption, double hours) {
  return !(hours < 0.0 || hours > kMaxHours || consumption < kMinConsumption);
}

double bundleUtility(double consumption, double income, double skill) {
  const double hours = hoursFor(income, skill);
  if (!isFeasible(consumption, hours)) {
    return kInfeasible;
  }
  return utility(consumption, hours);
}

}  // namespace optimal_tax
