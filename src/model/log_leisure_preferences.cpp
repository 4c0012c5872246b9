/*
 * Closed-form pieces of u = ln c + beta ln(1 - l) for the solver: the choice on a linear budget,
 * utility and its derivatives in consumption c and income z = n l, consumption at a given utility
 * level, the wedge, and the gap between neighbouring types. utilityTerms, wedge,
 * consumptionAtLevel and mimicGap refuse bundles whose leisure n - z is not positive, while
 * comparedUtility values them at zero.
 */
#include "model/log_leisure_preferences.hpp"

#include <cmath>

namespace optimal_tax {

double laborSupply(double netWage, double grant, double leisureWeight) {
  // Example: q = 1, g = 0.2, beta = 1 gives (1 - 0.2) / 2 = 0.4 hours; a grant of 2 gives -0.5,
  // replaced by 0.
  const double hours = (netWage - leisureWeight * grant) / ((1.0 + leisureWeight) * netWage);
  return hours < 0.0 ? 0.0 : hours;
}

LinearBudgetChoice logLeisureChoice(double rate, double grant, double skill, double leisureWeight) {
  const double netWage = (1.0 - rate) * skill;
  LinearBudgetChoice choice;
  choice.hours = laborSupply(netWage, grant, leisureWeight);
  // With t = 0, n = 1 and the example above, z = 0.4 and c = 0.6.
  choice.income = skill * choice.hours;
  choice.consumption = netWage * choice.hours + grant;
  return choice;
}

// The two logarithms taken separately, ln c first.
double LogLeisurePreferences::utility(double consumption, double hours) const {
  const double consumptionTerm = std::log(consumption);
  return consumptionTerm + beta_ * std::log(1.0 - hours);
}

double LogLeisurePreferences::consumptionPart(double consumption) const {
  return std::log(consumption);
}

double LogLeisurePreferences::hoursPart(double hours) const {
  return beta_ * std::log(1.0 - hours);
}

void LogLeisurePreferences::takeMovedBundleParts(const MovedBundle& bundle,
                                                 MovedBundleParts& parts) const {
  optimal_tax::takeMovedBundleParts(*this, bundle, parts);
}

bool LogLeisurePreferences::utilityTerms(double c, double z, double n, UtilityTerms& u) const {
  const double leisure = n - z;
  if (!(c > 0.0) || !(leisure > 0.0)) {
    return false;  // outside the domain: the solver shortens its step
  }
  // Hours are z / n, so the leisure share is (n - z) / n; only n - z depends on z, giving u_z =
  // -beta / (n - z) and no cross term.
  u.value = std::log(c) + beta_ * std::log(leisure / n);
  u.dc = 1.0 / c;
  u.dz = -beta_ / leisure;
  u.dcc = -1.0 / (c * c);
  u.dcz = 0.0;
  u.dzz = -beta_ / (leisure * leisure);
  return true;
}

bool LogLeisurePreferences::comparedUtility(double c, double z, double n, UtilityTerms& u) const {
  const double share = 1.0 - z / n;
  if (!(share > 0.0)) {
    u = UtilityTerms{0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    return true;
  }
  // exp(u) is linear in c, so its c-derivative is share^beta, its second c-derivative 0, and its
  // z-derivative -c beta share^(beta - 1) / n.
  const double power = std::pow(share, beta_);
  const double slope = beta_ * std::pow(share, beta_ - 1.0) / n;
  u = UtilityTerms{c * power,  power,
                   -c * slope, 0.0,
                   -slope,     beta_ * (beta_ - 1.0) * c * std::pow(share, beta_ - 2.0) / (n * n)};
  return true;
}

LinearBudgetChoice LogLeisurePreferences::chooseOnLinearBudget(double rate, double grant,
                                                               double skill) const {
  return logLeisureChoice(rate, grant, skill, beta_);
}

void LogLeisurePreferences::chooseOnLinearBudget(double rate, double grant,
                                                 const std::vector<double>& n,
                                                 LinearBudgetChoices& choices) const {
  // Filling starts at index 1; n[0] is never read.
  for (std::size_t i = 1; i < n.size(); ++i) {
    choices.set(i, LogLeisurePreferences::chooseOnLinearBudget(rate, grant, n[i]));
  }
}

std::optional<double> LogLeisurePreferences::wedge(double c, double z, double n) const {
  const double leisure = n - z;  // income forgone by not working at all
  if (!(leisure > 0.0)) {
    return std::nullopt;
  }
  // Example: n = 1, z = 0.4, c = 0.6, beta = 1, the untaxed choice above, gives 1 - 0.6 / 0.6 = 0.
  return 1.0 - beta_ * c / leisure;
}

// beta c / (n - z) = keep: n = z + beta c / keep.
std::optional<double> LogLeisurePreferences::skillChoosingOnLine(double keep, double c,
                                                                 double z) const {
  if (!(keep > 0.0 && z > 0.0 && c > 0.0)) {
    return std::nullopt;
  }
  // Same numbers with keep = 1: n = 0.4 + 0.6 = 1.
  return z + beta_ * c / keep;
}

double LogLeisurePreferences::levelOf(double consumption, double hours) const {
  return utility(consumption, hours);
}

bool LogLeisurePreferences::consumptionAtLevel(double level, double z, double n,
                                               ConsumptionTerms& terms) const {
  const double leisure = n - z;
  if (!(leisure > 0.0)) {
    return false;  // outside the domain: the solver shortens its step
  }
  // C = e^level (n / (n - z))^beta; each u-derivative equals C, and each z-derivative multiplies
  // by beta / (n - z), so C_zz = C beta (beta + 1) / (n - z)^2.
  const double value = std::exp(level - beta_ * std::log(leisure / n));
  if (!std::isfinite(value)) {
    return false;
  }
  const double perLeisure = beta_ / leisure;
  terms = ConsumptionTerms{value,
                           value,
                           value * perLeisure,
                           value,
                           value * perLeisure,
                           value * beta_ * (beta_ + 1.0) / (leisure * leisure)};
  return true;
}

bool LogLeisurePreferences::mimicGap(double z, double below, double above, MimicGap& gap) const {
  const double ownLeisure = below - z;
  const double otherLeisure = above - z;
  if (!(ownLeisure > 0.0) || !(otherLeisure > 0.0)) {
    return false;
  }
  // The gap is the leisure term at skill below minus that at skill above for the same income z;
  // each log(n - z) contributes -1 / (n - z) to dz and -1 / (n - z)^2 to dzz.
  gap.value = beta_ * std::log(ownLeisure / below) - beta_ * std::log(otherLeisure / above);
  gap.dz = beta_ * (-1.0 / ownLeisure + 1.0 / otherLeisure);
  gap.dzz = beta_ * (-1.0 / (ownLeisure * ownLeisure) + 1.0 / (otherLeisure * otherLeisure));
  return true;
}

}  // namespace optimal_tax
