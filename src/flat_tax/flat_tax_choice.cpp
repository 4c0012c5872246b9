#include "flat_tax/flat_tax_choice.hpp"

#include <cmath>

#include "model/preferences.hpp"

namespace optimal_tax {

FlatTaxChoice chooseUnderFlatTax(double rate, double grant, double skill) {
  const double netWage = (1.0 - rate) * skill;
  FlatTaxChoice choice;
  choice.hours = laborSupply(netWage, grant);
  choice.income = skill * choice.hours;
  choice.consumption = netWage * choice.hours + grant;
  return choice;
}

double netRevenue(const SkillTable& n, double rate, double grant) {
  double revenue = 0.0;
  for (TypeIndex i = 1; i <= kTypeCount; ++i) {
    const FlatTaxChoice choice = chooseUnderFlatTax(rate, grant, n[i]);
    revenue = (revenue + choice.income) - choice.consumption;
  }
  return revenue;
}

double flatTaxWelfare(const SkillTable& n, double rate, double grant) {
  double welfare = 0.0;
  for (TypeIndex i = 1; i <= kTypeCount; ++i) {
    const FlatTaxChoice choice = chooseUnderFlatTax(rate, grant, n[i]);
    welfare = (welfare + std::log(choice.consumption)) + std::log(1.0 - choice.hours);
  }
  return welfare;
}

}  // namespace optimal_tax
