// Measures of an allocation that every judgement of a schedule uses.
//
// Welfare is the economy's criterion summed in type order,
// W = sum_i W(ln c_i + beta ln(1 - z_i / n_i)); revenue is R = sum_i (z_i - c_i).
// The incentive violation of type i towards type j is
// U_i(c_j, z_j) - U_i(c_i, z_i), the utility type i would gain by taking j's
// bundle, counted only where that bundle is feasible for i (i could earn
// it): a schedule is incentive compatible when the largest violation is at
// most 0.
#pragma once

#include "model/economy.hpp"
#include "model/preferences.hpp"
#include "model/tables.hpp"

namespace optimal_tax {

// The criterion summed over the types' own bundles, in type order.
double totalWelfare(const Allocation& allocation, const SkillTable& n, const Economy& economy);

// Sum of z_i - c_i over the types, in type order.
double totalRevenue(const Allocation& allocation);

// Largest U_i(bundle j) - U_i(bundle i) over i != j with |i - j| <= maxDistance,
// among bundles j feasible for type i; minus infinity when there is none.
double largestViolation(const Allocation& allocation, const SkillTable& n,
                        const Preferences& preferences, int maxDistance);

}  // namespace optimal_tax
