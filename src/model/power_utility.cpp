#include "model/power_utility.hpp"

#include <cmath>

namespace optimal_tax {

namespace {

// l^p for the whole powers 1/e takes at the common elasticities (1, 1/2,
// 1/3, 1/4) by products, the rest by pow: a fifth of a quasi-linear
// economy's report was pow.
double power(double l, double p) {
  if (p == 1.0) {
    return l;
  }
  if (p == 2.0) {
    return l * l;
  }
  if (p == 3.0) {
    return l * l * l;
  }
  if (p == 4.0) {
    const double square = l * l;
    return square * square;
  }
  return std::pow(l, p);
}

}  // namespace

SmoothTerms ConsumptionUtility::at(double x) const {
  const double gamma = curvature;
  if (gamma == 1.0) {
    return SmoothTerms{std::log(x), 1.0 / x, -1.0 / (x * x)};
  }
  if (gamma == 0.0) {
    // Quasi-linear: the same numbers the general formula gives (x^0 = 1,
    // and -0 x^0 / x is -0), without pow.
    return SmoothTerms{x - 1.0, 1.0, -0.0};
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
  const double marginal = weight * power(hours, inverse);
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
