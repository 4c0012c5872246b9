// A worker's choice under a flat tax, and the budget it implies.
//
// With flat rate t and lump-sum grant g, a worker of skill n faces the budget
// line c = q l + g with net wage q = (1 - t) n. She works l = max(0, (q - g) / (2 q))
// hours, earns z = n l before tax and consumes c = q l + g. Net revenue of the
// government is R(t, g) = sum over types of (z - c): tax collected minus
// grants paid; the budget balances where R = 0.
#pragma once

#include "model/tables.hpp"

namespace optimal_tax {

struct FlatTaxChoice {
  double hours = 0.0;
  double income = 0.0;
  double consumption = 0.0;
};

// The hours, pre-tax income and consumption a worker of the given skill
// chooses at rate t and grant g.
FlatTaxChoice chooseUnderFlatTax(double rate, double grant, double skill);

// R = (R + z_i) - c_i summed over types 1..100 in order.
double netRevenue(const SkillTable& n, double rate, double grant);

// Sum of utilities W = (W + ln c_i) + ln(1 - l_i) over types 1..100 in order.
double flatTaxWelfare(const SkillTable& n, double rate, double grant);

}  // namespace optimal_tax
