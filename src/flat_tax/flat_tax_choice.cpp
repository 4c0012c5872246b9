#include "flat_tax/flat_tax_choice.hpp"

#include <cmath>

#include "model/preferences.hpp"
#include "model/welfare_criterion.hpp"

namespace optimal_tax {

FlatTaxChoice chooseUnderFlatTax(double rate, double grant, double skill, double leisureWeight) {
  const double netWage = (1.0 - rate) * skill;
  FlatTaxChoice choice;
  choice.hours = laborSupply(netWage, grant, leisureWeight);
  choice.income = skill * choice.hours;
  choice.consumption = netWage * choice.hours + grant;
  return choice;
}

double netRevenue(const SkillTable& n, double rate, double grant, double leisureWeight) {
  const int typeCount = static_cast<int>(n.size()) - 1;
  double revenue = 0.0;
  for (TypeIndex i = 1; i <= typeCount; ++i) {
    const FlatTaxChoice choice = chooseUnderFlatTax(rate, grant, n[i], leisureWeight);
    revenue = (revenue + choice.income) - choice.consumption;
  }
  return revenue;
}

bool flatTaxFeasible(const SkillTable& n, double rate, double grant,
                     const PreferenceOptions& preferences) {
  const Preferences rule(preferences);
  const int typeCount = static_cast<int>(n.size()) - 1;
  for (TypeIndex i = 1; i <= typeCount; ++i) {
    const FlatTaxChoice choice = chooseUnderFlatTax(rate, grant, n[i], rule.leisureWeight);
    if (!isFeasible(choice.consumption, choice.hours, rule) || !std::isfinite(choice.consumption)) {
      return false;
    }
  }
  return true;
}

double flatTaxWelfare(const SkillTable& n, double rate, double grant, const Economy& economy) {
  const double beta = economy.preferences.leisureWeight;
  const bool utilitarian = economy.welfare.criterion == WelfareCriterion::Utilitarian;
  const int typeCount = static_cast<int>(n.size()) - 1;
  double welfare = 0.0;
  for (TypeIndex i = 1; i <= typeCount; ++i) {
    const FlatTaxChoice choice = chooseUnderFlatTax(rate, grant, n[i], beta);
    if (utilitarian) {
      welfare = (welfare + std::log(choice.consumption)) + beta * std::log(1.0 - choice.hours);
    } else {
      const double u = std::log(choice.consumption) + beta * std::log(1.0 - choice.hours);
      welfare = welfare + criterionValue(u, economy.welfare);
    }
  }
  return welfare;
}

}  // namespace optimal_tax
