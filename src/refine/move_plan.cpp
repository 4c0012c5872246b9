#include "refine/move_plan.hpp"

namespace optimal_tax {

namespace {

// Records hold exact small integers; truncation toward zero recovers them.
int record(double stored) { return static_cast<int>(stored); }

}  // namespace

void recoverPlan(const SearchTables& search, MovePlan& plan) {
  double best = kInfeasible;
  int finalA = 0;
  int finalB = 0;
  bool found = false;
  for (int a = -1; a <= 1; ++a) {
    for (int b = -1; b <= 1; ++b) {
      if (best < search.finalValue[a + 1][b + 1]) {
        best = search.finalValue[a + 1][b + 1];
        finalA = a;
        finalB = b;
        found = true;
      }
    }
  }
  if (!found) {
    plan = MovePlan{};
    return;
  }
  constexpr TypeIndex last = kTypeCount;
  plan.consumptionMove[last] = finalA;
  plan.incomeMove[last] = finalB;
  plan.balance[last] = 0;
  plan.consumptionMove[last - 1] = record(search.finalFromA[finalA + 1][finalB + 1]);
  plan.incomeMove[last - 1] = record(search.finalFromB[finalA + 1][finalB + 1]);
  plan.balance[last - 1] = record(search.finalFromE[finalA + 1][finalB + 1]);
  for (TypeIndex i = last - 2; i >= 1; --i) {
    const int a = plan.consumptionMove[i + 1] + 1;
    const int b = plan.incomeMove[i + 1] + 1;
    const int e = plan.balance[i + 1] + kBalanceLimit;
    plan.consumptionMove[i] = record(search.fromA[i + 1][a][b][e]);
    plan.incomeMove[i] = record(search.fromB[i + 1][a][b][e]);
    plan.balance[i] = record(search.fromE[i + 1][a][b][e]);
  }
}

int applyPlan(Allocation& allocation, const MovePlan& plan, double step) {
  int count = 0;
  for (TypeIndex i = 1; i <= kTypeCount; ++i) {
    count += plan.consumptionMove[i] * plan.consumptionMove[i] +
             plan.incomeMove[i] * plan.incomeMove[i];
  }
  for (TypeIndex i = 1; i <= kTypeCount; ++i) {
    allocation.c[i] = movedBy(plan.consumptionMove[i], step, allocation.c[i]);
    allocation.z[i] = movedBy(plan.incomeMove[i], step, allocation.z[i]);
  }
  return count;
}

}  // namespace optimal_tax
