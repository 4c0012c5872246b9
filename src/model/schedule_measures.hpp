// Measures of an allocation that every judgement of a schedule uses.
//
// Welfare is the economy's criterion over the types in type order,
// W = sum_i w_i W(u_i(c_i, z_i)) with the welfare weights w_i (or the least
// u_i for maximin); revenue is R = sum_i m_i (z_i - c_i) with the masses m_i
// (model/type_masses.hpp).
// The incentive violation of type i towards type j is
// U_i(c_j, z_j) - U_i(c_i, z_i), the utility type i would gain by taking j's
// bundle, counted only where that bundle is feasible for i (i could earn
// it): a schedule is incentive compatible when the largest violation is at
// most 0. Where working means at least some least hours (the participation
// margin's min_hours), a bundle that would ask type i for fewer hours is
// beyond its reach as well: it could take that income only by not working,
// which pays the transfer instead.
#pragma once

#include "model/model.hpp"
#include "model/preferences.hpp"
#include "model/tables.hpp"

namespace optimal_tax {

// The criterion summed over the types' own bundles, in type order.
double totalWelfare(const Allocation& allocation, const SkillTable& n, const Model& model);

// Sum of z_i - c_i over the types, in type order: types of equal mass.
double totalRevenue(const Allocation& allocation);
// Sum of m_i (z_i - c_i), in type order; the plain sum when masses is empty.
double totalRevenue(const Allocation& allocation, const PerType& masses);
// Sum of m_i z_i, in type order: the economy's pre-tax income.
double totalIncome(const Allocation& allocation, const PerType& masses);

// Largest U_i(bundle j) - U_i(bundle i) over i != j with |i - j| <= maxDistance,
// among bundles j feasible for type i (and asking it for at least
// leastHours); minus infinity when there is none.
// Every pair in reach: N times 2 maxDistance utilities.
double largestViolation(const Allocation& allocation, const SkillTable& n,
                        const Preferences& preferences, int maxDistance, double leastHours = 0.0);

// Whether type i (of skill n) could take a bundle: feasible for it, and
// asking it for at least leastHours.
bool withinReach(double consumption, double income, double skill, const Preferences& preferences,
                 double leastHours);

// The same over all pairs of types: where income never falls from type to
// type, in O(N log N) utilities; the scan of every pair where it falls
// somewhere.
//
// Why it may: these preferences have increasing differences (single
// crossing). For bundles with z_j > z_k, U_i(b_j) - U_i(b_k) =
// ln c_j - ln c_k + beta [ln(n_i - z_j) - ln(n_i - z_k)], whose derivative in
// n_i, beta [1/(n_i - z_j) - 1/(n_i - z_k)], is positive: a more skilled
// type values the higher income's bundle more. With the bundles ordered by
// income (types ordered, income never falling), the bundle a type would
// most like to mimic therefore moves up, weakly, with its skill; and the
// bundles it may mimic (j < i, or j > i, within the incomes it can earn)
// form ranges whose ends move up with i (the least hours raise the lower
// end, which moves up with i as well). So the best bundle of the middle
// type bounds the search of the types below and above it, and divide and
// conquer finds every type's best in O(N log N). The value is exact: the
// same maximum the all-pairs scan finds. In particular, when no type
// envies a neighbour and income rises, no type envies any other.
double largestViolationAnyPair(const Allocation& allocation, const SkillTable& n,
                               const Preferences& preferences, double leastHours = 0.0);

// The divide and conquer itself, for income that never falls: what
// largestViolationAnyPair uses there.
double largestViolationBySingleCrossing(const Allocation& allocation, const SkillTable& n,
                                        const Preferences& preferences, double leastHours = 0.0);

}  // namespace optimal_tax
