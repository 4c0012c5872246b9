// The workers' choices under a flat tax, and the budget and welfare they imply.
//
// With flat rate t and lump-sum grant g, a worker of skill n faces the budget
// line c = q l + g with net wage q = (1 - t) n and chooses as its preferences
// say (model/preferences.hpp); every type's choice is one table. Net revenue
// of the government is R(t, g) = sum over types of m_i (z_i - c_i): tax
// collected minus grants paid.
#pragma once

#include "model/model.hpp"
#include "model/tables.hpp"

namespace optimal_tax {

// Every type's choice at rate t and grant g, in a new table.
LinearBudgetChoices choicesUnderFlatTax(const SkillTable& n, double rate, double grant,
                                        const Preferences& preferences);

// R = (R + z_i) - c_i summed over types 1..N in order when masses is empty
// (every mass 1); R = R + m_i (z_i - c_i) otherwise.
double netRevenue(const LinearBudgetChoices& choices, const PerType& masses = {});

// Whether every type's chosen bundle is feasible (hours within 0..max_hours,
// consumption at least min_consumption): only then can the rate be judged.
bool flatTaxFeasible(const LinearBudgetChoices& choices, const Preferences& preferences);

// The welfare criterion over types 1..N in order: the criterion's sum
// W = W + w_i W(u_i) with the welfare weights, or for maximin the least u_i.
// With equal weights, a criterion that adds utilities themselves and
// preferences that are a consumption part plus an hours part, the parts are
// added one after the other: W = (W + A(c_i)) + B(l_i).
double flatTaxWelfare(const LinearBudgetChoices& choices, const Model& model);

}  // namespace optimal_tax
