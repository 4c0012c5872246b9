// A worker's choice under a flat tax, and the budget it implies.
//
// With flat rate t and lump-sum grant g, a worker of skill n faces the budget
// line c = q l + g with net wage q = (1 - t) n. She works
// l = max(0, (q - beta g) / ((1 + beta) q)) hours, earns z = n l before tax and
// consumes c = q l + g. Net revenue of the government is
// R(t, g) = sum over types of (z - c): tax collected minus grants paid.
#pragma once

#include "model/economy.hpp"
#include "model/preferences.hpp"
#include "model/tables.hpp"

namespace optimal_tax {

struct FlatTaxChoice {
  double hours = 0.0;
  double income = 0.0;
  double consumption = 0.0;
};

// The hours, pre-tax income and consumption a worker of the given skill
// chooses at rate t and grant g.
FlatTaxChoice chooseUnderFlatTax(double rate, double grant, double skill, double leisureWeight);
// The same for either form of preferences: the log-leisure closed form, or
// the isoelastic first-order condition solved with its corners.
FlatTaxChoice chooseUnderFlatTax(double rate, double grant, double skill,
                                 const Preferences& preferences);

// R = (R + z_i) - c_i summed over types 1..N in order.
double netRevenue(const SkillTable& n, double rate, double grant, double leisureWeight);
double netRevenue(const SkillTable& n, double rate, double grant, const Preferences& preferences);
// R = R + m_i (z_i - c_i) with the type masses m_i; the sum above when
// masses is empty (every mass 1).
double netRevenue(const SkillTable& n, double rate, double grant, const Preferences& preferences,
                  const PerType& masses);

// Whether every type's chosen bundle is feasible (hours within 0..max_hours,
// consumption at least min_consumption): only then can the rate be judged.
bool flatTaxFeasible(const SkillTable& n, double rate, double grant,
                     const PreferenceOptions& preferences);

// The welfare criterion over types 1..N in order. Utilitarian with equal
// masses: W = (W + ln c_i) + beta ln(1 - l_i); otherwise the criterion's
// sum W = W + w_i W(u_i) with the welfare weights (model/type_masses.hpp),
// or for maximin the least u_i.
double flatTaxWelfare(const SkillTable& n, double rate, double grant, const Economy& economy);
double flatTaxWelfare(const SkillTable& n, double rate, double grant, const Economy& economy,
                      const PerType& welfareWeights);

}  // namespace optimal_tax
