// Forward dynamic-programming search for the best revenue-neutral,
// incentive-compatible set of moves.
//
// Stage 1:   value[1][a][b][b - a] = own[1][a][b], every other cell kInfeasible.
// Stage i:   value[i][a][b][e] = max over moves (a', b') of type i - 1 of
//              own[i][a][b] + value[i-1][a'][b'][e + a - b],
//            where a predecessor is admissible only if neither neighbour
//            strictly prefers the other's moved bundle:
//              own[i][a][b] >= upper[i-1][a'][b']  and  own[i-1][a'][b'] >= lower[i][a][b];
//            a cell whose predecessor balance e + a - b lies outside -10..10
//            is kInfeasible.
// Final:     finalValue[a][b] = the same maximum for type 100 with the
//            predecessor balance a - b, so that the total balance is 0.
// The running maximum starts at kInfeasible and takes only strictly larger
// candidates: among equal candidates the first in scan order (a' outer,
// b' inner) wins.
//
// How it is computed, every bit kept:
// - Rounding is monotone, so the best of u + v over the predecessors is u plus
//   the best v: each cell takes a plain maximum over the predecessor values,
//   then adds its own utility once and compares with kInfeasible.
// - The incentive checks do not involve the balance; they are decided once
//   per move pair, and inadmissible predecessors are skipped outright (their
//   candidate, kInfeasible, can never be strictly better than the start).
// - Balances outside -10..10 read padding of -infinity, which makes the cell
//   kInfeasible without a test in the balance loop.
// - The predecessor of a cell is needed only along the recovered path, so it
//   is found there, by the literal scan of the cell's candidates, instead of
//   being recorded for all 18,711 cells.
// - Layer i depends only on the bundles of types 1..i: layers below the first
//   type whose utilities changed are kept from the previous pass.
#pragma once

#include <array>

#include "model/constants.hpp"
#include "refine/utility_tables.hpp"

namespace optimal_tax {

// Balances -10..10 with two cells of padding on either side, so that a
// predecessor balance e + a - b is always a valid index.
constexpr int kBalancePadding = 2;
using PaddedBalances = std::array<double, kBalanceCount + 2 * kBalancePadding>;
using ForwardLayer = std::array<std::array<PaddedBalances, kMoveCount>, kMoveCount>;

// value[i][a + 1][b + 1][e + kBalanceLimit + kBalancePadding] for types 1..99
// (layer 0 unused), and finalValue[a + 1][b + 1] for type 100.
struct ForwardTables {
  std::array<ForwardLayer, kTypeCount> value{};
  MoveValues finalValue{};
};

// The value of a cell, with the move and balance given as values.
inline double forwardValue(const ForwardTables& tables, TypeIndex i, int a, int b, int e) {
  return tables.value[i][a + 1][b + 1][e + kBalanceLimit + kBalancePadding];
}

// Sets every padding cell to -infinity; once, before the first search.
void prepareForwardTables(ForwardTables& tables);

// Recomputes layers firstLayer..99 and the final stage; the layers below
// firstLayer must hold the values of the same utilities from an earlier call.
void searchPerturbations(const UtilityTables& utilities, ForwardTables& tables,
                         TypeIndex firstLayer = 1);

// The move (a', b') of type i - 1 and its balance on the best path to the
// cell (i, a, b, e), for i = 2..100 (for type 100, e is ignored and the
// balance is a - b): the first candidate in scan order that is strictly
// better than kInfeasible and every earlier one, (0, 0) when there is none.
// A cell out of range scans balance 0 and reports it.
struct Predecessor {
  int consumptionMove = 0;
  int incomeMove = 0;
  int balance = 0;
};

Predecessor predecessorOf(const UtilityTables& utilities, const ForwardTables& tables, TypeIndex i,
                          int a, int b, int e);

}  // namespace optimal_tax
