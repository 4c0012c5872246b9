// The set of moves a refinement pass applies.
//
// The plan is read back from the search tables: type N takes the move with
// the best final value (the first in scan order on a tie), and every type
// below takes the move and balance recorded for the type above it. Applying
// it moves every bundle by (a_i h, b_i h):
//   c_i <- a_i h + c_i,  z_i <- b_i h + z_i.
// The move count sum_i (a_i^2 + b_i^2) is zero only for the zero plan: a
// revenue-neutral plan that moves anything moves at least two quantities.
#pragma once

#include <vector>

#include "model/tables.hpp"
#include "refine/perturbation_search.hpp"
#include "refine/search_tables.hpp"
#include "refine/utility_tables.hpp"

namespace optimal_tax {

struct MovePlan {
  std::vector<int> consumptionMove;
  std::vector<int> incomeMove;
  // Balance of types 1..i on the chosen path, for i = 1..N-1.
  std::vector<int> balance;

  MovePlan() = default;
  explicit MovePlan(int typeCount);
  int typeCount() const { return static_cast<int>(consumptionMove.size()) - 1; }
  // Nobody moves.
  void clear();
};

// Follows the best path from type N down to type 1, finding each type's
// predecessor on it. When no final value exceeds kInfeasible, no
// incentive-compatible revenue-neutral path exists and the plan is the zero
// plan: nobody moves. False in that case.
//
// Types below unchangedBelow kept their utilities and search layers from the
// previous pass, whose path took the zero move at balance 0 through all of
// them (they did not move). Once the new path reaches one of them in that
// very cell, every predecessor below is the one the previous pass found:
// the zero move at balance 0, down to type 1. The scan stops there.
bool recoverPlan(const UtilityTables& utilities, const ForwardTables& search, MovePlan& plan,
                 TypeIndex unchangedBelow = 1);

// The same, following predecessor records stored for every cell by the
// literal search (each record an exact integer held as a double).
bool recoverPlanFromRecords(const SearchTables& search, MovePlan& plan);

// Moves every bundle by its planned steps of h; returns the move count.
int applyPlan(Allocation& allocation, const MovePlan& plan, double step);

}  // namespace optimal_tax
