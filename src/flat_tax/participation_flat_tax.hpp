// The best flat tax when workers choose whether to work at all
// (model/participation_margin.hpp).
//
// At rate t and grant g, those who work choose hours on the budget
// c = g + (1 - t) n l within min_hours..max_hours (the choice on the whole
// line, raised to min_hours where it falls below: utility is concave along
// the line); those who do not work live on the grant, c0 = g. The shares
// p_i follow from the gains u_i - u(g, 0), and the grant balances
//
//   B(g) = sum_i m_i [p_i (z_i - c_i) - (1 - p_i) g] = N * R.
//
// B falls as g rises (a larger grant lowers every worker's tax, hours and
// gain from working, and pays more non-workers), so its root is bracketed
// between min_consumption (no transfer can be less) and the first power of
// two above it where B is short of the requirement, and found by false
// position with the Illinois modification to within kGrantBalance per
// type. A rate is feasible when its grant exists and every working bundle
// is. Welfare is sum_i w_i E_i, the rates tried and chosen as without the
// margin (flat_tax/linear_tax_search.hpp).
#pragma once

#include "flat_tax/grant.hpp"
#include "flat_tax/linear_tax_search.hpp"
#include "model/model.hpp"
#include "model/tables.hpp"

namespace optimal_tax {

// The working bundles at rate t and grant g, by type.
void workingBundlesUnderFlatTax(const SkillTable& n, double rate, double grant, const Model& model,
                                Allocation& bundles);

// The grant that balances the budget at rate t, or none found.
GrantResult participationGrant(const SkillTable& n, double rate, const Model& model,
                               double requiredRevenue);

// Fills one row per rate of the grid and chooses among them. The rows run
// on `threads` threads, or as many as rateThreads gives for the grid when 0
// (flat_tax/rates_on_threads.hpp): the same rows, to the bit, either way.
FlatTaxResult searchParticipationFlatTax(const SkillTable& n, const Economy& economy,
                                         const Model& model, FlatRateTable& rows, int threads = 0);

}  // namespace optimal_tax
