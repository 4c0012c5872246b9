// The best flat tax: the rate t in {0.10, 0.11, ..., 0.40}, with its
// budget-balancing grant g(t), that maximises the utilitarian welfare
// W(t) = sum_i [ln c_i + ln(1 - l_i)].
//
// The first rate whose welfare is strictly the highest wins, so on an exact tie
// the lower rate stays chosen. Should no rate's welfare exceed kInfeasible (a
// degenerate economy where every rate is ruinous, or NaN welfare), the lowest
// rate and its grant are taken, so the choice is always defined.
#pragma once

#include <array>

#include "model/tables.hpp"

namespace optimal_tax {

// One flat rate tried: the rate, its grant, the welfare it gives, and how many
// secant iterations the grant search took.
struct FlatRateRow {
  double rate = 0.0;
  double grant = 0.0;
  double welfare = 0.0;
  int grantIterations = 0;
};

using FlatRateTable = std::array<FlatRateRow, kRateCount>;

// The chosen flat tax (t*, g*) and its welfare.
struct FlatTax {
  double rate = 0.0;
  double grant = 0.0;
  double welfare = 0.0;
};

// Fills one row per rate k * 0.01, k = 10..40, in increasing order.
void evaluateFlatRates(const SkillTable& n, FlatRateTable& rows);

// Index of the chosen row: the first whose welfare strictly exceeds every
// earlier one and kInfeasible; row 0 when none does.
int chooseFlatRate(const FlatRateTable& rows);

// Evaluates every rate into rows and returns the chosen one.
FlatTax searchLinearTax(const SkillTable& n, FlatRateTable& rows);

}  // namespace optimal_tax
