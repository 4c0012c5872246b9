#include "refine/utility_tables.hpp"

#include <cmath>

#include "model/constants.hpp"
#include "model/preferences.hpp"

namespace optimal_tax {

namespace {

// The utilities, to a worker of the given skill, of one type's bundle under
// all 9 moves, given ln c' of the three moved consumptions (valid where the
// consumption is feasible).
void fillMoves(const std::array<double, kMoveCount>& consumption,
               const std::array<double, kMoveCount>& logConsumption,
               const std::array<double, kMoveCount>& income, double skill, MoveValues& values) {
  for (int a = 0; a < kMoveCount; ++a) {
    for (int b = 0; b < kMoveCount; ++b) {
      const double hours = hoursFor(income[b], skill);
      values[a][b] = isFeasible(consumption[a], hours) ? logConsumption[a] + std::log(1.0 - hours)
                                                       : kInfeasible;
    }
  }
}

}  // namespace

void buildTypeUtilities(const Allocation& allocation, const SkillTable& n, double step, TypeIndex i,
                        UtilityTables& tables) {
  std::array<double, kMoveCount> consumption{};
  std::array<double, kMoveCount> logConsumption{};
  std::array<double, kMoveCount> income{};
  for (int m = 0; m < kMoveCount; ++m) {
    consumption[m] = movedBy(m - 1, step, allocation.c[i]);
    income[m] = movedBy(m - 1, step, allocation.z[i]);
    // No logarithm of an infeasible consumption.
    logConsumption[m] = consumption[m] < kMinConsumption ? 0.0 : std::log(consumption[m]);
  }
  fillMoves(consumption, logConsumption, income, n[i], tables.own[i]);
  if (i < kTypeCount) {
    fillMoves(consumption, logConsumption, income, n[i + 1], tables.upper[i]);
  }
  if (i > 1) {
    fillMoves(consumption, logConsumption, income, n[i - 1], tables.lower[i]);
  }
}

void buildUtilityTables(const Allocation& allocation, const SkillTable& n, double step,
                        UtilityTables& tables) {
  for (TypeIndex i = 1; i <= kTypeCount; ++i) {
    buildTypeUtilities(allocation, n, step, i, tables);
  }
}

namespace {

void literalFillMoves(const Allocation& allocation, TypeIndex i, double skill, double step,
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

void literalBuildUtilityTables(const Allocation& allocation, const SkillTable& n, double step,
                               UtilityTables& tables) {
  for (TypeIndex i = 1; i <= kTypeCount; ++i) {
    literalFillMoves(allocation, i, n[i], step, tables.own[i]);
  }
  for (TypeIndex i = 1; i < kTypeCount; ++i) {
    literalFillMoves(allocation, i, n[i + 1], step, tables.upper[i]);
  }
  for (TypeIndex i = 2; i <= kTypeCount; ++i) {
    literalFillMoves(allocation, i, n[i - 1], step, tables.lower[i]);
  }
}

}  // namespace optimal_tax
