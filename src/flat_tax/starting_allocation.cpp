#include "flat_tax/starting_allocation.hpp"

#include "flat_tax/flat_tax_choice.hpp"

namespace optimal_tax {

void startingAllocation(const SkillTable& n, const FlatTax& tax, double leisureWeight,
                        Allocation& allocation) {
  for (TypeIndex i = 1; i <= allocation.typeCount(); ++i) {
    const FlatTaxChoice choice = chooseUnderFlatTax(tax.rate, tax.grant, n[i], leisureWeight);
    allocation.z[i] = choice.income;
    allocation.c[i] = choice.consumption;
  }
}

void startingAllocation(const SkillTable& n, const FlatTax& tax, const Preferences& preferences,
                        Allocation& allocation) {
  if (preferences.logLeisure()) {
    startingAllocation(n, tax, preferences.leisureWeight, allocation);
    return;
  }
  for (TypeIndex i = 1; i <= allocation.typeCount(); ++i) {
    const FlatTaxChoice choice = chooseUnderFlatTax(tax.rate, tax.grant, n[i], preferences);
    allocation.z[i] = choice.income;
    allocation.c[i] = choice.consumption;
  }
}

}  // namespace optimal_tax
