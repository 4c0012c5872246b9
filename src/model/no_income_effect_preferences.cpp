#include "model/no_income_effect_preferences.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace optimal_tax {

namespace {

constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();
constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

}  // namespace

SmoothTerms NoIncomeEffectPreferences::utilityOfLevel(double level) const {
  if (!(level > 0.0) && consumption_.curvature > 0.0) {
    return SmoothTerms{kMinusInfinity, kNotANumber, kNotANumber};
  }
  return consumption_.at(level);
}

double NoIncomeEffectPreferences::utility(double consumption, double hours) const {
  return utilityOfLevel(levelOf(consumption, hours)).value;
}

// Not separable: the refinement never asks for the parts.
double NoIncomeEffectPreferences::consumptionPart(double) const {
  return kNotANumber;
}

double NoIncomeEffectPreferences::hoursPart(double) const {
  return kNotANumber;
}

// Not separable: the refinement values each moved bundle whole.
void NoIncomeEffectPreferences::takeMovedBundleParts(const MovedBundle&,
                                                     MovedBundleParts& parts) const {
  parts = MovedBundleParts{};
}

// With x = c - v(z/n), v_z = v'/n and v_zz = v''/n^2: u_c = U', u_z = -U' v_z,
// u_cc = U'', u_cz = -U'' v_z, u_zz = U'' v_z^2 - U' v_zz.
bool NoIncomeEffectPreferences::utilityTerms(double c, double z, double n, UtilityTerms& u) const {
  if (!(z >= 0.0)) {
    return false;
  }
  const SmoothTerms labour = labour_.at(z / n);
  const double level = c - labour.value;
  if (!(level > 0.0) && consumption_.curvature > 0.0) {
    return false;
  }
  const SmoothTerms outer = consumption_.at(level);
  const double vz = labour.slope / n;
  const double vzz = labour.curvature / (n * n);
  u = UtilityTerms{outer.value,           outer.slope,
                   -outer.slope * vz,     outer.curvature,
                   -outer.curvature * vz, outer.curvature * vz * vz - outer.slope * vzz};
  return std::isfinite(u.value) && std::isfinite(u.dcc) && std::isfinite(u.dzz);
}

// The level c - v(z/n) itself: rising in u, and defined for every bundle.
bool NoIncomeEffectPreferences::comparedUtility(double c, double z, double n,
                                                UtilityTerms& u) const {
  if (!(z >= 0.0)) {
    return false;
  }
  const SmoothTerms labour = labour_.at(z / n);
  u = UtilityTerms{c - labour.value, 1.0, -labour.slope / n, 0.0, 0.0, -labour.curvature / (n * n)};
  return std::isfinite(u.value) && std::isfinite(u.dzz);
}

// q l - v(l) is concave with its peak at l = (q / w)^e: the best feasible
// hours are that peak moved into [lo, max_hours], lo the hours that bring
// consumption to its floor.
LinearBudgetChoice NoIncomeEffectPreferences::chooseOnLinearBudget(double rate, double grant,
                                                                   double skill) const {
  const double q = (1.0 - rate) * skill;
  double hours = 0.0;
  if (q > 0.0) {
    const double lo = grant >= minConsumption ? 0.0 : (minConsumption - grant) / q;
    const double peak = std::pow(q / labour_.weight, labour_.elasticity);
    // Where lo exceeds max_hours no hours are feasible: lo, judged infeasible.
    hours = lo >= maxHours ? lo : std::clamp(peak, lo, maxHours);
  }
  return LinearBudgetChoice{hours, incomeWithinHours(hours, skill, maxHours), q * hours + grant};
}

void NoIncomeEffectPreferences::chooseOnLinearBudget(double rate, double grant,
                                                     const std::vector<double>& n,
                                                     LinearBudgetChoices& choices) const {
  for (std::size_t i = 1; i < n.size(); ++i) {
    choices.set(i, NoIncomeEffectPreferences::chooseOnLinearBudget(rate, grant, n[i]));
  }
}

std::optional<double> NoIncomeEffectPreferences::wedge(double, double z, double n) const {
  return 1.0 - labour_.at(z / n).slope / n;
}

// v'(z/n)/n = keep: U' cancels, as it does from the wedge.
std::optional<double> NoIncomeEffectPreferences::skillChoosingOnLine(double keep, double,
                                                                     double z) const {
  if (!(keep > 0.0 && z > 0.0)) {
    return std::nullopt;
  }
  return labour_.skillAtMarginalCost(z, keep);
}

double NoIncomeEffectPreferences::levelOf(double consumption, double hours) const {
  return consumption - labour_.at(hours).value;
}

bool NoIncomeEffectPreferences::consumptionAtLevel(double level, double z, double n,
                                                   ConsumptionTerms& terms) const {
  if (!(z >= 0.0)) {
    return false;
  }
  const SmoothTerms labour = labour_.at(z / n);
  terms = ConsumptionTerms{level + labour.value,      1.0, labour.slope / n, 0.0, 0.0,
                           labour.curvature / (n * n)};
  return std::isfinite(terms.value) && std::isfinite(terms.dzz);
}

bool NoIncomeEffectPreferences::mimicGap(double z, double below, double above,
                                         MimicGap& gap) const {
  return hoursCostGap(labour_, z, below, above, gap);
}

}  // namespace optimal_tax
