// Forward dynamic-programming search for the best revenue-neutral,
// incentive-compatible set of moves.
//
// With W the welfare criterion's value of a type's own moved bundle and B the
// balance limit:
// Stage 1:   value[1][a][b][b - a] = W(own[1][a][b]), every other cell kInfeasible.
// Stage i:   value[i][a][b][e] = max over moves (a', b') of type i - 1 of
//              W(own[i][a][b]) + value[i-1][a'][b'][e + a - b],
//            where a predecessor is admissible only if neither neighbour
//            strictly prefers the other's moved bundle:
//              own[i][a][b] >= upper[i-1][a'][b']  and  own[i-1][a'][b'] >= lower[i][a][b];
//            a cell whose predecessor balance e + a - b lies outside -B..B
//            is kInfeasible.
// Final:     finalValue[a][b] = the same maximum for type N with the
//            predecessor balance a - b, so that the total balance is 0.
// The running maximum starts at kInfeasible and takes only strictly larger
// candidates: among equal candidates the first in scan order (a' outer,
// b' inner) wins.
//
// How it is computed, every bit kept:
// - Rounding is monotone, so the best of u + v over the predecessors is u plus
//   the best v: each cell takes a plain maximum over the predecessor values,
//   then adds its own welfare once.
// - The incentive checks do not involve the balance; they are decided once
//   per move pair (the 81 pairs of a layer at once, vector against vector),
//   and inadmissible predecessors are skipped outright (their candidate,
//   kInfeasible, can never be strictly better than the start).
// - The balances of a cell go in blocks held in registers, each admissible
//   predecessor row folded into the block in turn; a maximum and an addition
//   are exact in any vector width.
// - Balances outside -B..B read padding of kInfeasible, which makes the cell
//   kInfeasible without a test in the balance loop.
// - The predecessor of a cell is needed only along the recovered path, so it
//   is found there, by the literal scan of the cell's candidates, instead of
//   being recorded for every cell.
// - Layer i depends only on the bundles of types 1..i: layers below the first
//   type whose utilities changed are kept from the previous pass.
#pragma once

#include <vector>

#include "model/constants.hpp"
#include "refine/utility_tables.hpp"

namespace optimal_tax {

// Balances -B..B with two cells of padding on either side, so that a
// predecessor balance e + a - b is always a valid index.
constexpr int kBalancePadding = 2;

// value[i][a + 1][b + 1][e + B + kBalancePadding] for types 1..N-1 (layer 0
// unused), and finalValue[a + 1][b + 1] for type N. Sized once; every cell
// starts as kInfeasible, and the padding stays so.
class ForwardTables {
 public:
  ForwardTables(int typeCount, int balanceLimit);

  int typeCount() const { return typeCount_; }
  int balanceLimit() const { return balanceLimit_; }
  int balanceCount() const { return 2 * balanceLimit_ + 1; }
  // The padded balances of cell row (i, a + 1, b + 1); index 0 is balance
  // -B - kBalancePadding.
  double* row(TypeIndex i, int a1, int b1) { return &cells_[rowStart(i, a1, b1)]; }
  const double* row(TypeIndex i, int a1, int b1) const { return &cells_[rowStart(i, a1, b1)]; }

  MoveValues finalValue{};

 private:
  std::size_t rowStart(TypeIndex i, int a1, int b1) const {
    return ((static_cast<std::size_t>(i) * kMoveCount + a1) * kMoveCount + b1) * width_;
  }
  int typeCount_;
  int balanceLimit_;
  std::size_t width_;
  std::vector<double> cells_;
};

// The value of a cell, with the move and balance given as values.
inline double forwardValue(const ForwardTables& tables, TypeIndex i, int a, int b, int e) {
  return tables.row(i, a + 1, b + 1)[e + tables.balanceLimit() + kBalancePadding];
}

// Recomputes layers firstLayer..N-1 and the final stage; the layers below
// firstLayer must hold the values of the same utilities from an earlier call.
void searchPerturbations(const UtilityTables& utilities, ForwardTables& tables,
                         TypeIndex firstLayer = 1);

// The move (a', b') of type i - 1 and its balance on the best path to the
// cell (i, a, b, e), for i = 2..N (for type N, e is ignored and the balance
// is a - b): the first candidate in scan order that is strictly better than
// kInfeasible and every earlier one, (0, 0) when there is none. A cell whose
// predecessor balance is out of range scans balance 0 and reports it.
struct Predecessor {
  int consumptionMove = 0;
  int incomeMove = 0;
  int balance = 0;
};

Predecessor predecessorOf(const UtilityTables& utilities, const ForwardTables& tables, TypeIndex i,
                          int a, int b, int e);

}  // namespace optimal_tax
