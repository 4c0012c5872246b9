#include "refine/utility_tables.hpp"

#include "model/preferences.hpp"

namespace optimal_tax {

namespace {

// The utilities, to a worker of skill s, of type i's bundle under all 9 moves.
void fillMoves(const Allocation& allocation, TypeIndex i, double skill, double step,
               MoveValues& values) {
  for (int a = -1; a <= 1; ++a) {
    for (int b = -1; b <= 1; ++b) {
      const double consumption = movedBy(a, step, allocation.c[i]);
      const double income = movedBy(b, step, allocation.z[i]);
      values[a + 1][b + 1] = bundleUtility(consumption, income, skill);
    }
  }
}

}  // namespace

void buildUtilityTables(const Allocation& allocation, const SkillTable& n, double step,
                        UtilityTables& tables) {
  for (TypeIndex i = 1; i <= kTypeCount; ++i) {
    fillMoves(allocation, i, n[i], step, tables.own[i]);
  }
  for (TypeIndex i = 1; i < kTypeCount; ++i) {
    fillMoves(allocation, i, n[i + 1], step, tables.upper[i]);
  }
  for (TypeIndex i = 2; i <= kTypeCount; ++i) {
    fillMoves(allocation, i, n[i - 1], step, tables.lower[i]);
  }
}

}  // namespace optimal_tax
