/*
 * Evaluates a flat tax from the types' choices: it fills each type's choice table through
 * Preferences, then sums net revenue, checks feasibility and adds up welfare over types 1..N.
 * Tables are sized for n.size() - 1 types and indexed from 1.
 */
#include "flat_tax/flat_tax_choice.hpp"

#include <cmath>

namespace optimal_tax {

LinearBudgetChoices choicesUnderFlatTax(const SkillTable& n, double rate, double grant,
                                        const Preferences& preferences) {
  LinearBudgetChoices choices(static_cast<int>(n.size()) - 1);
  preferences.chooseOnLinearBudget(rate, grant, n, choices);
  return choices;
}

double netRevenue(const LinearBudgetChoices& choices, const PerType& masses) {
  const int typeCount = choices.typeCount();
  double revenue = 0.0;
  // The unweighted sum groups as (R + z_i) - c_i rather than R + (z_i - c_i), so its rounding can
  // differ from the weighted branch with every mass 1.
  if (masses.empty()) {
    for (TypeIndex i = 1; i <= typeCount; ++i) {
      revenue = (revenue + choices.income[i]) - choices.consumption[i];
    }
    return revenue;
  }
  for (TypeIndex i = 1; i <= typeCount; ++i) {
    // masses is indexed by type directly, so it needs N + 1 entries.
    revenue = revenue +
              masses[static_cast<std::size_t>(i)] * (choices.income[i] - choices.consumption[i]);
  }
  return revenue;
}

bool flatTaxFeasible(const LinearBudgetChoices& choices, const Preferences& preferences) {
  for (TypeIndex i = 1; i <= choices.typeCount(); ++i) {
    if (!isFeasible(choices.consumption[i], choices.hours[i], preferences) ||
        !std::isfinite(choices.consumption[i])) {
      return false;
    }
  }
  return true;
}

double flatTaxWelfare(const LinearBudgetChoices& choices, const Model& model) {
  const Preferences& preferences = *model.preferences;
  const SocialWelfare& criterion = *model.criterion;
  const int typeCount = choices.typeCount();
  // Weights, or a criterion that does not add over types, go through WelfareSum; the two loops
  // below serve only the plain equal-weight sum.
  if (!model.welfareWeights.empty() || !criterion.sumsOverTypes()) {
    WelfareSum welfare(criterion, model.welfareWeights);
    for (TypeIndex i = 1; i <= typeCount; ++i) {
      welfare.add(i, preferences.utility(choices.consumption[i], choices.hours[i]));
    }
    return welfare.value();
  }
  double welfare = 0.0;
  if (criterion.linear() && preferences.separable()) {
    for (TypeIndex i = 1; i <= typeCount; ++i) {
      welfare = (welfare + preferences.consumptionPart(choices.consumption[i])) +
                preferences.hoursPart(choices.hours[i]);
    }
    return welfare;
  }
  for (TypeIndex i = 1; i <= typeCount; ++i) {
    welfare =
        welfare + criterion.value(preferences.utility(choices.consumption[i], choices.hours[i]));
  }
  return welfare;
}

}  // namespace optimal_tax
