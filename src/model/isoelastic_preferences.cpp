#include "model/isoelastic_preferences.hpp"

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
    constexpr double kLastPlaces = 4.0 * std::numeric_limits<double>::epsilon();
    hours = 0.5 * (lo + hi);
    for (int iteration = 0; iteration < 200; ++iteration) {
      // One evaluation of each term gives the gain and its slope.
      const SmoothTerms consumption = consumption_.at(q * hours + grant);
      const SmoothTerms labour = labour_.at(hours);
      const double g = q * consumption.slope - labour.slope;
      if (g == 0.0) {
        break;
      }
      (g > 0.0 ? lo : hi) = hours;
      const double slope = q * q * consumption.curvature - labour.curvature;
      double next = slope < 0.0 ? hours - g / slope : 0.5 * (lo + hi);
      if (slope < 0.0 && std::fabs(next - hours) <= kLastPlaces * hours) {
        // Settled: a step this small lands on the root to rounding (or, at
        // a bracket's end the hours themselves set, stays where it is).
        hours = next > lo && next < hi ? next : hours;
        break;
      }
      if (!(next > lo && next < hi)) {
        next = 0.5 * (lo + hi);
      }
      if (next == hours || !(lo < hi)) {
        break;
      }
      hours = next;
    }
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
