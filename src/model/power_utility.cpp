#include "model/power_utility.hpp"

#include <cmath>

namespace optimal_tax {

SmoothTerms ConsumptionUtility::at(double x) const {
  const double gamma = curvature;
  if (gamma == 1.0) {
    return SmoothTerms{std::log(x), 1.0 / x, -1.0 / (x * x)};
  }
  const double slope = std::pow(x, -gamma);
  return SmoothTerms{(x * slope - 1.0) / (1.0 - gamma), slope, -gamma * slope / x};
}

bool ConsumptionUtility::inverse(double y, SmoothTerms& terms) const {
  const double gamma = curvature;
  double x = 0.0;
  if (gamma == 1.0) {
    x = std::exp(y);
  } else {
    const double base = 1.0 + (1.0 - gamma) * y;
    if (!(base > 0.0)) {
      return false;
    }
    x = std::pow(base, 1.0 / (1.0 - gamma));
  }
  if (!std::isfinite(x) || !(x > 0.0 || gamma == 0.0)) {
    return false;
  }
  const double slope = std::pow(x, gamma);
  terms = SmoothTerms{x, slope, gamma == 0.0 ? 0.0 : gamma * slope * slope / x};
  return std::isfinite(terms.curvature) || gamma == 0.0;
}

SmoothTerms HoursDisutility::at(double hours) const {
  const double inverse = 1.0 / elasticity;
  if (!(hours > 0.0)) {
    // At zero hours: v = v' = 0; v'' is 0 for e < 1, w for e = 1, and
    // unbounded beyond (taken as 0: the solver keeps hours off zero).
    return SmoothTerms{0.0, 0.0, inverse == 1.0 ? weight : 0.0};
  }
  const double marginal = weight * std::pow(hours, inverse);
  return SmoothTerms{marginal * hours / (1.0 + inverse), marginal, inverse * marginal / hours};
}

double HoursDisutility::skillAtMarginalCost(double z, double target) const {
  const double inverse = 1.0 / elasticity;
  return std::exp((std::log(weight) + inverse * std::log(z) - std::log(target)) / (1.0 + inverse));
}

SmoothTerms HoursDisutility::gapBetween(double z, double below, double above) const {
  const SmoothTerms own = at(z / below);
  const SmoothTerms other = at(z / above);
  return SmoothTerms{other.value - own.value, other.slope / above - own.slope / below,
                     other.curvature / (above * above) - own.curvature / (below * below)};
}

}  // namespace optimal_tax
