// The best flat tax: the rate t on the economy's grid, with its
// budget-balancing grant g(t), that maximises the welfare criterion
// W(t) = sum_i W(u_i) (for the built-in economy the sum of utilities
// ln c_i + ln(1 - l_i) over the rates 0.10, 0.11, ..., 0.40).
//
// Only a feasible rate can be chosen: its grant was found and every type's
// bundle under it is feasible, so its welfare is a finite number however far
// below zero. The first feasible rate whose welfare is strictly the highest
// wins, so on an exact tie the lower rate stays chosen.
#pragma once

#include <vector>

#include "model/economy.hpp"
#include "model/model.hpp"
#include "model/solve_status.hpp"
#include "model/tables.hpp"

namespace optimal_tax {

// One flat rate tried: the rate, its grant and how the grant search ended,
// whether the rate is feasible, and the welfare it gives (0 when it is not).
struct FlatRateRow {
  double rate = 0.0;
  double grant = 0.0;
  double welfare = 0.0;
  int grantIterations = 0;
  SolveStatus grantStatus = SolveStatus::Converged;
  bool feasible = false;
};

using FlatRateTable = std::vector<FlatRateRow>;

// The chosen flat tax (t*, g*) and its welfare.
struct FlatTax {
  double rate = 0.0;
  double grant = 0.0;
  double welfare = 0.0;
};

enum class FlatTaxStatus {
  Chosen,          // an interior rate of the grid
  OnEdgeOfGrid,    // the first or last rate of the grid: the best may lie beyond it
  NoFeasibleRate,  // no rate of the grid can be judged; nothing is chosen
};

struct FlatTaxResult {
  FlatTaxStatus status = FlatTaxStatus::Chosen;
  int row = -1;  // the chosen row, -1 when none
  FlatTax tax;
};

// Fills one row per rate of the grid, in increasing order, on `threads`
// threads, or as many as rateThreads gives for the grid when 0
// (flat_tax/rates_on_threads.hpp): the same rows, to the bit, either way.
void evaluateFlatRates(const SkillTable& n, const Economy& economy, const Model& model,
                       FlatRateTable& rows, int threads = 0);

// Index of the chosen row: the first feasible one whose welfare strictly
// exceeds every earlier feasible one; -1 when no row is feasible.
int chooseFlatRate(const FlatRateTable& rows);

// The chosen row's flat tax as the rows give it, and how the choice ended:
// none feasible, on the grid's edge, or chosen.
FlatTaxResult chosenFlatTax(const FlatRateTable& rows);

// Evaluates every rate into rows and chooses among them.
FlatTaxResult searchLinearTax(const SkillTable& n, const Economy& economy, const Model& model,
                              FlatRateTable& rows);

}  // namespace optimal_tax
