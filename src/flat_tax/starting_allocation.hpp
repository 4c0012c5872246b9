// The starting allocation: every type's bundle under the chosen flat tax,
// each type's own choice on the budget c = (1 - t*) n_i l + g*. Between two
// working types the implied marginal rate 1 - (c_{i+1} - c_i) / (z_{i+1} - z_i)
// is t*, up to rounding.
#pragma once

#include "flat_tax/linear_tax_search.hpp"
#include "model/preferences.hpp"
#include "model/tables.hpp"

namespace optimal_tax {

void startingAllocation(const SkillTable& n, const FlatTax& tax, const Preferences& preferences,
                        Allocation& allocation);

}  // namespace optimal_tax
