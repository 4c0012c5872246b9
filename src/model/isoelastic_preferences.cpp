#include "model/isoelastic_preferences.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace optimal_tax {

double IsoelasticPreferences::utility(double consumption, double hours) const {
  return consumption_.at(consumption).value - labour_.at(hours).value;
}

double IsoelasticPreferences::consumptionPart(double consumption) const {
  return consumption_.at(consumption).value;
}

// -v(l): U(c) + (-v(l)) is U(c) - v(l) to the last bit.
double IsoelasticPreferences::hoursPart(double hours) const {
  return -labour_.at(hours).value;
}

void IsoelasticPreferences::takeMovedBundleParts(const MovedBundle& bundle,
                                                 MovedBundleParts& parts) const {
  optimal_tax::takeMovedBundleParts(*this, bundle, parts);
}

// z below 0 is outside the domain (hours to a fractional power).
bool IsoelasticPreferences::utilityTerms(double c, double z, double n, UtilityTerms& u) const {
  if ((!(c > 0.0) && consumption_.curvature > 0.0) || !(z >= 0.0)) {
    return false;
  }
  const SmoothTerms consumption = consumption_.at(c);
  const SmoothTerms labour = labour_.at(z / n);
  u = UtilityTerms{consumption.value - labour.value,
                   consumption.slope,
                   -labour.slope / n,
                   consumption.curvature,
                   0.0,
                   -labour.curvature / (n * n)};
  return std::isfinite(u.value) && std::isfinite(u.dcc) && std::isfinite(u.dzz);
}

bool IsoelasticPreferences::comparedUtility(double c, double z, double n, UtilityTerms& u) const {
  return utilityTerms(c, z, n, u);
}

// The hours l in [lo, hi] where q U'(q l + g) = v'(l), lo the hours that
// bring consumption to its floor (0 when the grant does), hi max_hours; a
// corner when the marginal gain of work has one sign throughout. The gain
// falls with l, so a bracket holds it; Newton's steps inside the bracket,
// bisection where a step would leave it. Newton converges quadratically, so
// once a step moves the hours by no more than a few units in the last place
// the next iterate is the root to rounding: the search takes it and stops
// (rather than wander among the last few doubles about the root).
// The interior choice, between hours lo and hi where the gain from more
// work changes sign. In log hours x = ln l the first-order condition
// q U'(g + q l) = v'(l) reads
//   h(x) = ln q - gamma ln(g + q e^x) - ln w - x / e = 0,
// with slope h'(x) = -gamma q l / c - 1 / e, never zero: nearly a straight
// line however inelastic hours are, where the condition in hours themselves
// is a steep power (l^20 at e = 0.05) along which Newton's method creeps.
// Newton's method on h within a bracket that shrinks at every step, halving
// the bracket where a step would leave it, to the last places of x.
double IsoelasticPreferences::interiorHours(double q, double grant, double lo, double hi) const {
  const double gamma = consumption_.curvature;
  const double inverseElasticity = 1.0 / labour_.elasticity;
  const double constant = std::log(q) - std::log(labour_.weight);
  auto h = [&](double x, double& slope) {
    const double l = std::exp(x);
    const double c = grant + q * l;
    slope = -gamma * q * l / c - inverseElasticity;
    return constant - gamma * std::log(c) - inverseElasticity * x;
  };
  double slope = 0.0;
  double xHi = std::log(hi);
  // The low end: lo itself where it is above zero, else steps down from hi
  // that double until the gain is positive (h is nearly straight, so a few).
  double xLo = 0.0;
  if (lo > 0.0) {
    xLo = std::log(lo);
  } else {
    for (double step = 1.0;; step *= 2.0) {
      xLo = xHi - step;
      if (h(xLo, slope) > 0.0 || step > 4096.0) {
        break;
      }
    }
  }
  constexpr double kLastPlaces = 4.0 * std::numeric_limits<double>::epsilon();
  double x = xHi;
  for (int iteration = 0; iteration < 200; ++iteration) {
    const double value = h(x, slope);
    if (value == 0.0) {
      break;
    }
    (value > 0.0 ? xLo : xHi) = x;
    double next = x - value / slope;
    if (std::fabs(next - x) <= kLastPlaces * std::max(1.0, std::fabs(x))) {
      x = next > xLo && next < xHi ? next : x;
      break;
    }
    if (!(next > xLo && next < xHi)) {
      next = 0.5 * (xLo + xHi);
    }
    if (next == x || !(xLo < xHi)) {
      break;
    }
    x = next;
  }
  return std::clamp(std::exp(x), lo, hi);
}

LinearBudgetChoice IsoelasticPreferences::chooseOnLinearBudget(double rate, double grant,
                                                               double skill) const {
  const double q = (1.0 - rate) * skill;
  auto gain = [&](double l) {
    return q * consumption_.at(q * l + grant).slope - labour_.at(l).slope;
  };
  double lo = grant >= minConsumption ? 0.0 : (minConsumption - grant) / q;
  double hi = maxHours;
  double hours = lo;
  if (lo >= hi) {
    hours = lo;  // no feasible hours: the rate is judged infeasible
  } else if (!(gain(lo) > 0.0)) {
    hours = lo;
  } else if (!(gain(hi) < 0.0)) {
    hours = hi;
  } else {
    hours = interiorHours(q, grant, lo, hi);
  }
  return LinearBudgetChoice{hours, incomeWithinHours(hours, skill, maxHours), q * hours + grant};
}

void IsoelasticPreferences::chooseOnLinearBudget(double rate, double grant,
                                                 const std::vector<double>& n,
                                                 LinearBudgetChoices& choices) const {
  for (std::size_t i = 1; i < n.size(); ++i) {
    choices.set(i, IsoelasticPreferences::chooseOnLinearBudget(rate, grant, n[i]));
  }
}

std::optional<double> IsoelasticPreferences::wedge(double c, double z, double n) const {
  if (!(c > 0.0 || consumption_.curvature == 0.0)) {
    return std::nullopt;
  }
  return 1.0 - labour_.at(z / n).slope / (n * consumption_.at(c).slope);
}

// v'(z/n)/n = keep U'(c).
std::optional<double> IsoelasticPreferences::skillChoosingOnLine(double keep, double c,
                                                                 double z) const {
  if (!(keep > 0.0 && z > 0.0 && (c > 0.0 || consumption_.curvature == 0.0))) {
    return std::nullopt;
  }
  return labour_.skillAtMarginalCost(z, keep * consumption_.at(c).slope);
}

double IsoelasticPreferences::levelOf(double consumption, double hours) const {
  return utility(consumption, hours);
}

// With x = u + v(z/n): C_u = G'(x), C_z = G' v'/n, C_uu = G'', C_uz = G'' v'/n,
// C_zz = G'' (v'/n)^2 + G' v''/n^2.
bool IsoelasticPreferences::consumptionAtLevel(double level, double z, double n,
                                               ConsumptionTerms& terms) const {
  if (!(z >= 0.0)) {
    return false;
  }
  const SmoothTerms labour = labour_.at(z / n);
  SmoothTerms g{};
  if (!consumption_.inverse(level + labour.value, g)) {
    return false;
  }
  const double vz = labour.slope / n;
  const double vzz = labour.curvature / (n * n);
  terms = ConsumptionTerms{g.value,     g.slope,          g.slope * vz,
                           g.curvature, g.curvature * vz, g.curvature * vz * vz + g.slope * vzz};
  return std::isfinite(terms.value) && std::isfinite(terms.dzz);
}

bool IsoelasticPreferences::mimicGap(double z, double below, double above, MimicGap& gap) const {
  return hoursCostGap(labour_, z, below, above, gap);
}

}  // namespace optimal_tax
