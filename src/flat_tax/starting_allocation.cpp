/*
 * Gives each type 1..typeCount its own income and consumption choice on the chosen flat tax's
 * line, with no raising of hours.
 */
#include "flat_tax/starting_allocation.hpp"

namespace optimal_tax {

void startingAllocation(const SkillTable& n, const FlatTax& tax, const Preferences& preferences,
                        Allocation& allocation) {
  for (TypeIndex i = 1; i <= allocation.typeCount(); ++i) {
    const LinearBudgetChoice choice = preferences.chooseOnLinearBudget(tax.rate, tax.grant, n[i]);
    allocation.z[i] = choice.income;
    allocation.c[i] = choice.consumption;
  }
}

}  // namespace optimal_tax
