#include "schedule/signed_implied_weights.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "optimum/schedule_check.hpp"

namespace optimal_tax {

namespace {

// The point where a falling function crosses zero between lo (at or above
// zero) and hi (below), by bisection to the last place: the last income at
// or above zero (a missing value counts as below).
double lastAtOrAboveZero(double lo, double hi,
                         const std::function<std::optional<double>(double)>& f) {
  while (true) {
    const double mid = lo + 0.5 * (hi - lo);
    if (!(mid > lo && mid < hi)) {
      return lo;
    }
    const std::optional<double> value = f(mid);
    if (value && *value >= 0.0) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
}

// Everything about one type's choice the weights need.
struct HeldType {
  double skill = 0.0;
  double level = 0.0;  // x0_i
  double mass = 1.0;
};

// gap_i(z) less x0_i - x0_{i+1}: at or above zero while type i+1 does not
// prefer type i's curve at income z; none where type i cannot earn z.
std::optional<double> crossingGap(double z, const HeldType& below, const HeldType& above,
                                  const Preferences& preferences) {
  MimicGap gap{};
  if (!preferences.mimicGap(z, below.skill, above.skill, gap)) {
    return std::nullopt;
  }
  return gap.value - (below.level - above.level);
}

// 1 - C_z on type i's curve at income z, its wedge there; none outside the
// preferences' domain (the whole day worked).
std::optional<double> wedgeOnCurve(double z, const HeldType& type, const Preferences& preferences) {
  ConsumptionTerms terms{};
  if (!preferences.consumptionAtLevel(type.level, z, type.skill, terms)) {
    return std::nullopt;
  }
  return 1.0 - terms.dz;
}

// -gap_i'(z), the fall in the row of types below and above per unit of
// income at z.
double gapSlope(double z, double below, double above, const Preferences& preferences) {
  MimicGap gap{};
  preferences.mimicGap(z, below, above, gap);
  return -gap.dz;
}

}  // namespace

SignedWeights signedImpliedWeights(const Allocation& choices, const SkillTable& n,
                                   const Model& model) {
  SignedWeights result;
  if (model.participation) {
    result.status = SignedWeightsStatus::ParticipationMargin;
    return result;
  }
  const Preferences& preferences = *model.preferences;
  const int types = choices.typeCount();
  std::vector<HeldType> held(static_cast<std::size_t>(types) + 1);
  for (TypeIndex i = 1; i <= types; ++i) {
    held[i].skill = n[i];
    held[i].level = preferences.levelOf(choices.c[i], hoursFor(choices.z[i], n[i]));
    held[i].mass = model.mass(i);
    if (!std::isfinite(held[i].level)) {
      return result;
    }
  }
  // zhat_i, as the last income type i may take (capAt) and the first type
  // i+1 may (floorAt): one place apart at most, the same where the two
  // share their choice.
  PerType capAt = perType(types);
  PerType floorAt = perType(types);
  for (TypeIndex i = 1; i < types; ++i) {
    if (choices.z[i] == choices.z[i + 1] && choices.c[i] == choices.c[i + 1]) {
      capAt[i] = floorAt[i] = choices.z[i];
      continue;
    }
    const HeldType& below = held[i];
    const HeldType& above = held[i + 1];
    capAt[i] = lastAtOrAboveZero(choices.z[i], choices.z[i + 1], [&](double z) {
      return crossingGap(z, below, above, preferences);
    });
    floorAt[i] = std::min(std::nextafter(capAt[i], choices.z[i + 1]), choices.z[i + 1]);
  }
  // Each income: the first-best on the type's curve, within its bounds.
  Allocation& x = result.allocation;
  x = Allocation(types);
  PerType wedge = perType(types);
  std::vector<bool> atCap(static_cast<std::size_t>(types) + 1, false);
  std::vector<bool> atFloor(static_cast<std::size_t>(types) + 1, false);
  for (TypeIndex i = 1; i <= types; ++i) {
    const HeldType& type = held[i];
    const double lo = i > 1 ? floorAt[i - 1] : 0.0;
    const double mostIncome = preferences.maxHours * type.skill;
    const double hi = i < types ? std::min(capAt[i], mostIncome) : mostIncome;
    const auto wedgeAt = [&](double z) { return wedgeOnCurve(z, type, preferences); };
    const std::optional<double> wedgeAtHi = wedgeAt(hi);
    const std::optional<double> wedgeAtLo = wedgeAt(lo);
    if (!wedgeAtLo) {
      return result;
    }
    if (wedgeAtHi && *wedgeAtHi >= 0.0) {
      x.z[i] = hi;
      atCap[i] = i < types && hi == capAt[i];
    } else if (*wedgeAtLo <= 0.0) {
      x.z[i] = lo;
      atFloor[i] = i > 1 && lo > 0.0;
    } else {
      x.z[i] = lastAtOrAboveZero(lo, hi, wedgeAt);
    }
    ConsumptionTerms terms{};
    if (!preferences.consumptionAtLevel(type.level, x.z[i], type.skill, terms)) {
      return result;
    }
    x.c[i] = terms.value;
    wedge[i] = 1.0 - terms.dz;
  }
  // The incentive constraints' multipliers: mu_i (type i+1 would take i's
  // bundle) and mu'_i (type i would take i+1's), each from the one type
  // whose income the constraint holds.
  PerType downward = perType(types);
  PerType upward = perType(types);
  for (TypeIndex i = 1; i <= types; ++i) {
    const double pull = held[i].mass * wedge[i];
    if (atCap[i] && pull > 0.0) {
      downward[i] = pull / gapSlope(x.z[i], n[i], n[i + 1], preferences);
    } else if (atFloor[i] && pull < 0.0) {
      upward[i - 1] = -pull / gapSlope(x.z[i], n[i - 1], n[i], preferences);
    }
  }
  PerType nu = perType(types);
  PerType slope = perType(types);
  for (TypeIndex i = 1; i <= types; ++i) {
    ConsumptionTerms terms{};
    UtilityTerms u{};
    if (!preferences.consumptionAtLevel(held[i].level, x.z[i], n[i], terms) ||
        !preferences.utilityTerms(x.c[i], x.z[i], n[i], u)) {
      return result;
    }
    double levelCost = held[i].mass * terms.dx + downward[i] - upward[i];
    if (i > 1) {
      levelCost += upward[i - 1] - downward[i - 1];
    }
    nu[i] = levelCost / preferences.utilityOfLevel(held[i].level).slope;
    slope[i] = u.dc;
  }
  result.sharedGroups = sharedWeightGroups(bunchedGroups(x), types);
  weightsOfMultipliers(nu, slope, result.sharedGroups, model, result.utility, result.marginal);
  for (TypeIndex i = 1; i <= types; ++i) {
    if (!std::isfinite(result.utility[i]) || !std::isfinite(result.marginal[i])) {
      return result;
    }
  }
  result.status = SignedWeightsStatus::Computed;
  return result;
}

std::vector<std::pair<TypeIndex, TypeIndex>> sharedWeightGroups(
    const std::vector<std::pair<TypeIndex, TypeIndex>>& bunched, int types) {
  std::vector<std::pair<TypeIndex, TypeIndex>> groups;
  for (const auto& [first, last] : bunched) {
    const TypeIndex end = std::min(last + 1, types);
    if (!groups.empty() && groups.back().second >= first) {
      groups.back().second = std::max(groups.back().second, end);
    } else {
      groups.emplace_back(first, end);
    }
  }
  return groups;
}

void weightsOfMultipliers(const PerType& nu, const PerType& slope,
                          const std::vector<std::pair<TypeIndex, TypeIndex>>& groups,
                          const Model& model, PerType& utility, PerType& marginal) {
  const int types = static_cast<int>(nu.size()) - 1;
  utility = perType(types);
  marginal = perType(types);
  TypeIndex i = 1;
  std::size_t group = 0;
  while (i <= types) {
    if (group >= groups.size() || groups[group].first != i) {
      utility[i] = nu[i] / model.mass(i);
      marginal[i] = nu[i] * slope[i] / model.mass(i);
      ++i;
      continue;
    }
    const TypeIndex last = groups[group].second;
    ++group;
    double mass = 0.0;
    double nuSum = 0.0;
    double slopeSum = 0.0;
    for (TypeIndex k = i; k <= last; ++k) {
      mass += model.mass(k);
      nuSum += nu[k];
      slopeSum += model.mass(k) * slope[k];
    }
    for (TypeIndex k = i; k <= last; ++k) {
      utility[k] = nuSum / mass;
      marginal[k] = (nuSum / mass) * (slopeSum / mass);
    }
    i = last + 1;
  }
}

}  // namespace optimal_tax
