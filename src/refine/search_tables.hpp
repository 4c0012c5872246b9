// Tables of the literal forward dynamic-programming search over
// revenue-neutral, incentive-compatible moves.
//
// State of type i: its move (a, b) and the balance e = sum_{k <= i} (b_k - a_k),
// the revenue change of types 1..i in steps of h, kept within -B..B.
//   value[i][a][b][e]  best welfare of types 1..i in that state,
//                      kInfeasible when the state cannot be reached;
//   fromA, fromB, fromE[i][a][b][e]  the move and balance of type i - 1 on
//                      that best path (types 2..N-1);
//   finalValue[a][b]   best welfare of all N types when type N moves (a, b)
//                      and the total balance is 0; finalFrom* its predecessor.
// Moves and balances are exact small integers held as doubles. Offsets: a + 1,
// b + 1, e + B.
#pragma once

#include <array>
#include <vector>

#include "model/constants.hpp"
#include "refine/utility_tables.hpp"

namespace optimal_tax {

using BalanceValues = std::vector<double>;
using SearchLayer = std::array<std::array<BalanceValues, kMoveCount>, kMoveCount>;

// Layers 1..N-1 are used; layer 0 exists only so that index i means type i.
struct SearchTables {
  int balanceLimit = 0;
  std::vector<SearchLayer> value;
  std::vector<SearchLayer> fromA;
  std::vector<SearchLayer> fromB;
  std::vector<SearchLayer> fromE;
  MoveValues finalValue{};
  MoveValues finalFromA{};
  MoveValues finalFromB{};
  MoveValues finalFromE{};

  SearchTables(int typeCount, int balanceLimit);
  int typeCount() const { return static_cast<int>(value.size()); }
};

}  // namespace optimal_tax
