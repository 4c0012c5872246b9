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

// The worker's hours on the budget c = g + q l. In log hours x = ln l the
// first-order condition q U'(g + q l) = v'(l) reads
//   h(x) = ln q - gamma ln(g + q e^x) - ln w - x / e = 0,
// with slope h'(x) = -gamma q l / c - 1 / e, never zero: nearly a straight
// line however inelastic hours are, where the condition in hours themselves
// is a steep power (l^20 at e = 0.05) along which Newton's method creeps.
// h has the sign of the gain from more work, q U'(c) - v'(l).
namespace {

struct LogHoursCondition {
  double netWage;
  double grant;
  double gamma;
  double inverseElasticity;
  double logNetWage;
  double constant;  // ln q - ln w

  double operator()(double x, double& slope) const {
    const double l = std::exp(x);
    const double c = grant + netWage * l;
    slope = -gamma * netWage * l / c - inverseElasticity;
    return constant - gamma * std::log(c) - inverseElasticity * x;
  }

  // Where Newton's method starts: a function of the worker's budget alone,
  // so each type's hours are the same whatever was computed before them.
  // Dropping g from consumption gives the straight line
  //   h_q(x) = ln q - gamma (ln q + x) - ln w - x / e,
  // dropping q l gives h_g(x) = ln q - gamma ln g - ln w - x / e (g > 0).
  // For g > 0, ln c is above ln g and above ln q + x, so h is below both
  // lines and its root left of both lines' roots (by at most
  // gamma ln 2 / (gamma + 1/e) from the nearer); h is then concave, and
  // Newton's steps from the right of the root approach it without passing
  // it. For g < 0, ln c is below ln q + x: the root is right of h_q's and h
  // is convex, so the steps approach from the left. At g = 0, h is h_q.
  double start() const {
    const double withoutGrant = (constant - gamma * logNetWage) / (gamma + inverseElasticity);
    if (grant > 0.0) {
      return std::min(withoutGrant, (constant - gamma * std::log(grant)) / inverseElasticity);
    }
    return withoutGrant;
  }
};

// The hours between lo and hi at which h changes sign, positive at lo and
// negative at hi. Newton's method on h from the start above, keeping the
// bracket the signs seen so far give, halving it where a step would leave it
// (a safeguard: from that start the steps stay inside). Newton converges
// quadratically, so once a step moves x by no more than a few units in the
// last place the next iterate is the root to rounding: the search takes it
// and stops (rather than wander among the last few doubles about the root).
double interiorHours(const LogHoursCondition& h, double lo, double hi) {
  double xLo = lo > 0.0 ? std::log(lo) : -std::numeric_limits<double>::infinity();
  double xHi = std::log(hi);
  constexpr double kLastPlaces = 4.0 * std::numeric_limits<double>::epsilon();
  double x = std::clamp(h.start(), xLo, xHi);
  double slope = 0.0;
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
      // With no hours yet known to gain from more work, step down from the
      // least hours known to lose.
      next = std::isfinite(xLo) ? 0.5 * (xLo + xHi) : xHi - 1.0;
    }
    if (next == x || !(xLo < xHi)) {
      break;
    }
    x = next;
  }
  return std::clamp(std::exp(x), lo, hi);
}

}  // namespace

// lo is the hours that bring consumption to its floor (0 when the grant
// does), hi max_hours; a corner when the gain from more work has one sign
// throughout (it falls with hours). At zero hours v'(0) = 0, so the gain is
// q U'(g): positive whenever the net wage is.
LinearBudgetChoice IsoelasticPreferences::chooseOnLinearBudget(double rate, double grant,
                                                               double skill) const {
  const double q = (1.0 - rate) * skill;
  const double lo = grant >= minConsumption ? 0.0 : (minConsumption - grant) / q;
  const double hi = maxHours;
  const double logNetWage = std::log(q);
  const LogHoursCondition h{q,
                            grant,
                            consumption_.curvature,
                            1.0 / labour_.elasticity,
                            logNetWage,
                            logNetWage - std::log(labour_.weight)};
  auto gainAtLo = [&] {
    return lo == 0.0 ? q : q * consumption_.at(q * lo + grant).slope - labour_.at(lo).slope;
  };
  double hours = lo;
  double slope = 0.0;
  if (lo >= hi) {
    hours = lo;  // no feasible hours: the rate is judged infeasible
  } else if (!(gainAtLo() > 0.0)) {
    hours = lo;
  } else if (!(h(std::log(hi), slope) < 0.0)) {
    hours = hi;
  } else {
    hours = interiorHours(h, lo, hi);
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
