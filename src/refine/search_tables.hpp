// Tables of the forward dynamic-programming search over revenue-neutral,
// incentive-compatible moves.
//
// State of type i: its move (a, b) and the balance e = sum_{k <= i} (b_k - a_k),
// the revenue change of types 1..i in steps of h, kept within -10..10.
//   value[i][a][b][e]  best sum of utilities of types 1..i in that state,
//                      kInfeasible when the state cannot be reached;
//   fromA, fromB, fromE[i][a][b][e]  the move and balance of type i - 1 on
//                      that best path (types 2..99);
//   finalValue[a][b]   best sum over all 100 types when type 100 moves (a, b)
//                      and the total balance is 0; finalFrom* its predecessor.
// Moves and balances are exact small integers held as doubles. Offsets: a + 1,
// b + 1, e + 10.
#pragma once

#include <array>

#include "model/constants.hpp"
#include "refine/utility_tables.hpp"

namespace optimal_tax {

using BalanceValues = std::array<double, kBalanceCount>;
using SearchLayer = std::array<std::array<BalanceValues, kMoveCount>, kMoveCount>;

// Layers 1..99 are used; layer 0 exists only so that index i means type i.
struct SearchTables {
  std::array<SearchLayer, kTypeCount> value{};
  std::array<SearchLayer, kTypeCount> fromA{};
  std::array<SearchLayer, kTypeCount> fromB{};
  std::array<SearchLayer, kTypeCount> fromE{};
  MoveValues finalValue{};
  MoveValues finalFromA{};
  MoveValues finalFromB{};
  MoveValues finalFromE{};
};

}  // namespace optimal_tax
