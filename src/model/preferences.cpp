#include "model/preferences.hpp"

#include <cmath>

#include "model/constants.hpp"

namespace optimal_tax {

double utility(double consumption, double hours, const Preferences& preferences) {
  if (!preferences.logLeisure()) {
    return consumptionTerms(consumption, preferences).value - labourTerms(hours, preferences).value;
  }
  const double consumptionTerm = std::log(consumption);
  return consumptionTerm + preferences.leisureWeight * std::log(1.0 - hours);
}

SmoothTerms consumptionTerms(double c, const Preferences& preferences) {
  const double gamma = preferences.consumptionCurvature;
  if (gamma == 1.0) {
    return SmoothTerms{std::log(c), 1.0 / c, -1.0 / (c * c)};
  }
  const double slope = std::pow(c, -gamma);
  return SmoothTerms{(c * slope - 1.0) / (1.0 - gamma), slope, -gamma * slope / c};
}

SmoothTerms labourTerms(double l, const Preferences& preferences) {
  const double inverse = 1.0 / preferences.labourElasticity;
  const double w = preferences.labourWeight;
  if (!(l > 0.0)) {
    // At zero hours: v = v' = 0; v'' is 0 for e < 1, w for e = 1, and
    // unbounded beyond (taken as 0: the solver keeps hours off zero).
    return SmoothTerms{0.0, 0.0, inverse == 1.0 ? w : 0.0};
  }
  const double marginal = w * std::pow(l, inverse);
  return SmoothTerms{marginal * l / (1.0 + inverse), marginal, inverse * marginal / l};
}

bool inverseConsumptionUtility(double x, const Preferences& preferences, SmoothTerms& terms) {
  const double gamma = preferences.consumptionCurvature;
  double c = 0.0;
  if (gamma == 1.0) {
    c = std::exp(x);
  } else {
    const double base = 1.0 + (1.0 - gamma) * x;
    if (!(base > 0.0)) {
      return false;
    }
    c = std::pow(base, 1.0 / (1.0 - gamma));
  }
  if (!std::isfinite(c) || !(c > 0.0 || gamma == 0.0)) {
    return false;
  }
  const double slope = std::pow(c, gamma);
  terms = SmoothTerms{c, slope, gamma == 0.0 ? 0.0 : gamma * slope * slope / c};
  return std::isfinite(terms.curvature) || gamma == 0.0;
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
