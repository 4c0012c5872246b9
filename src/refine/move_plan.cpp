/*
 * Builds, reads back and applies the per-type moves of a refinement pass, with vectors indexed
 * 1..N and slot 0 never read. Both recovery functions first pick type N's move from the final
 * values and clear the plan when none beats kInfeasible. recoverPlan then asks predecessorOf for
 * each lower type, while recoverPlanFromRecords reads the stored records. applyPlan runs after
 * recovery.
 */
#include "refine/move_plan.hpp"

#include <algorithm>

namespace optimal_tax {

MovePlan::MovePlan(int typeCount)
    : consumptionMove(static_cast<std::size_t>(typeCount) + 1, 0),
      incomeMove(static_cast<std::size_t>(typeCount) + 1, 0),
      balance(static_cast<std::size_t>(typeCount) + 1, 0) {}

void MovePlan::clear() {
  std::fill(consumptionMove.begin(), consumptionMove.end(), 0);
  std::fill(incomeMove.begin(), incomeMove.end(), 0);
  std::fill(balance.begin(), balance.end(), 0);
}

namespace {

// Records hold exact small integers; truncation toward zero recovers them.
int record(double stored) {
  return static_cast<int>(stored);
}

// Type N's move: the first strictly best final value above kInfeasible.
// False when there is none.
bool chooseFinalMove(const MoveValues& finalValue, MovePlan& plan) {
  const TypeIndex last = plan.typeCount();
  double best = kInfeasible;
  bool found = false;
  for (int a = -1; a <= 1; ++a) {
    for (int b = -1; b <= 1; ++b) {
      if (best < finalValue[a + 1][b + 1]) {
        best = finalValue[a + 1][b + 1];
        plan.consumptionMove[last] = a;
        plan.incomeMove[last] = b;
        found = true;
      }
    }
  }
  // Type N's path closes at balance 0, which the walk down starts from.
  plan.balance[last] = 0;
  return found;
}

}  // namespace

bool recoverPlan(const UtilityTables& utilities, const ForwardTables& search, MovePlan& plan,
                 TypeIndex unchangedBelow) {
  if (!chooseFinalMove(search.finalValue, plan)) {
    // chooseFinalMove may have written nothing, so the previous pass's moves would otherwise stay
    // in the plan and be applied again.
    plan.clear();
    return false;
  }
  for (TypeIndex i = plan.typeCount(); i >= 2; --i) {
    // With unchangedBelow = 5, reaching type 4 at move (0, 0) and balance 0 zeroes types 3 down to
    // 1 and stops; at the default of 1 this never holds and every predecessor is computed.
    if (i < unchangedBelow && plan.consumptionMove[i] == 0 && plan.incomeMove[i] == 0 &&
        plan.balance[i] == 0) {
      for (TypeIndex k = i - 1; k >= 1; --k) {
        plan.consumptionMove[k] = 0;
        plan.incomeMove[k] = 0;
        plan.balance[k] = 0;
      }
      break;
    }
    const Predecessor before = predecessorOf(utilities, search, i, plan.consumptionMove[i],
                                             plan.incomeMove[i], plan.balance[i]);
    plan.consumptionMove[i - 1] = before.consumptionMove;
    plan.incomeMove[i - 1] = before.incomeMove;
    plan.balance[i - 1] = before.balance;
  }
  return true;
}

bool recoverPlanFromRecords(const SearchTables& search, MovePlan& plan) {
  if (!chooseFinalMove(search.finalValue, plan)) {
    plan.clear();
    return false;
  }
  const TypeIndex last = plan.typeCount();
  const int finalA = plan.consumptionMove[last] + 1;
  const int finalB = plan.incomeMove[last] + 1;
  // Type N-1 comes from the final records, which have no balance index because type N's cell
  // closes at 0.
  plan.consumptionMove[last - 1] = record(search.finalFromA[finalA][finalB]);
  plan.incomeMove[last - 1] = record(search.finalFromB[finalA][finalB]);
  plan.balance[last - 1] = record(search.finalFromE[finalA][finalB]);
  for (TypeIndex i = last - 2; i >= 1; --i) {
    const int a = plan.consumptionMove[i + 1] + 1;
    const int b = plan.incomeMove[i + 1] + 1;
    // Shifts a balance in -limit..limit to a 0-based cell; e.g. limit 3 and balance -1 read cell
    // 2.
    const auto e = static_cast<std::size_t>(plan.balance[i + 1] + search.balanceLimit);
    plan.consumptionMove[i] = record(search.fromA[i + 1][a][b][e]);
    plan.incomeMove[i] = record(search.fromB[i + 1][a][b][e]);
    plan.balance[i] = record(search.fromE[i + 1][a][b][e]);
  }
  return true;
}

int applyPlan(Allocation& allocation, const MovePlan& plan, double step) {
  const int typeCount = plan.typeCount();
  int count = 0;
  for (TypeIndex i = 1; i <= typeCount; ++i) {
    // Moves from the search are -1, 0 or 1, so each nonzero move adds 1; e.g. a = 1, b = -1 adds
    // 2.
    count +=
        plan.consumptionMove[i] * plan.consumptionMove[i] + plan.incomeMove[i] * plan.incomeMove[i];
  }
  for (TypeIndex i = 1; i <= typeCount; ++i) {
    allocation.c[i] = movedBy(plan.consumptionMove[i], step, allocation.c[i]);
    allocation.z[i] = movedBy(plan.incomeMove[i], step, allocation.z[i]);
  }
  return count;
}

}  // namespace optimal_tax
