#include "refine/utility_tables.hpp"

#include <cmath>

#include "model/constants.hpp"
#include "model/welfare_criterion.hpp"

namespace optimal_tax {

namespace {

// The utilities, to a worker of the given skill, of one type's bundle under
// all 9 moves, given ln c' of the three moved consumptions (valid where the
// consumption is feasible). A row has only three incomes, so ln(1 - l) is
// taken once per income move, and only where the hours are feasible.
void fillMoves(const std::array<double, kMoveCount>& consumption,
               const std::array<double, kMoveCount>& logConsumption,
               const std::array<double, kMoveCount>& income, double skill,
               const Preferences& preferences, MoveValues& values) {
  std::array<double, kMoveCount> hours{};
  std::array<double, kMoveCount> leisureTerm{};
  for (int b = 0; b < kMoveCount; ++b) {
    hours[b] = hoursFor(income[b], skill);
    const bool hoursFeasible = !(hours[b] < 0.0 || hours[b] > preferences.maxHours);
    leisureTerm[b] =
        hoursFeasible ? preferences.leisureWeight * std::log(1.0 - hours[b]) : kInfeasible;
  }
  for (int a = 0; a < kMoveCount; ++a) {
    for (int b = 0; b < kMoveCount; ++b) {
      values[a][b] = isFeasible(consumption[a], hours[b], preferences)
                         ? logConsumption[a] + leisureTerm[b]
                         : kInfeasible;
    }
  }
}

void fillWelfare(const MoveValues& own, const WelfareOptions& welfare, MoveValues& values) {
  for (int a = 0; a < kMoveCount; ++a) {
    for (int b = 0; b < kMoveCount; ++b) {
      values[a][b] = criterionValue(own[a][b], welfare);
    }
  }
}

}  // namespace

UtilityTables::UtilityTables(int typeCount, const Valuation& valuation) {
  const auto rows = static_cast<std::size_t>(typeCount) + 1;
  own.assign(rows, MoveValues{});
  upper.assign(rows, MoveValues{});
  lower.assign(rows, MoveValues{});
  if (!valuation.utilitarian()) {
    welfare.assign(rows, MoveValues{});
  }
}

void buildTypeUtilities(const Allocation& allocation, const SkillTable& n, double step, TypeIndex i,
                        const Valuation& valuation, UtilityTables& tables) {
  const Preferences& preferences = valuation.preferences;
  std::array<double, kMoveCount> consumption{};
  std::array<double, kMoveCount> logConsumption{};
  std::array<double, kMoveCount> income{};
  for (int m = 0; m < kMoveCount; ++m) {
    consumption[m] = movedBy(m - 1, step, allocation.c[i]);
    income[m] = movedBy(m - 1, step, allocation.z[i]);
    // No logarithm of an infeasible consumption.
    logConsumption[m] =
        consumption[m] < preferences.minConsumption ? 0.0 : std::log(consumption[m]);
  }
  fillMoves(consumption, logConsumption, income, n[i], preferences, tables.own[i]);
  if (!tables.welfare.empty()) {
    fillWelfare(tables.own[i], valuation.welfare, tables.welfare[i]);
  }
  if (i < tables.typeCount()) {
    fillMoves(consumption, logConsumption, income, n[i + 1], preferences, tables.upper[i]);
  }
  if (i > 1) {
    fillMoves(consumption, logConsumption, income, n[i - 1], preferences, tables.lower[i]);
  }
}

void buildUtilityTables(const Allocation& allocation, const SkillTable& n, double step,
                        const Valuation& valuation, UtilityTables& tables) {
  for (TypeIndex i = 1; i <= tables.typeCount(); ++i) {
    buildTypeUtilities(allocation, n, step, i, valuation, tables);
  }
}

namespace {

void literalFillMoves(const Allocation& allocation, TypeIndex i, double skill, double step,
                      const Preferences& preferences, MoveValues& values) {
  for (int a = -1; a <= 1; ++a) {
    for (int b = -1; b <= 1; ++b) {
      const double consumption = movedBy(a, step, allocation.c[i]);
      const double income = movedBy(b, step, allocation.z[i]);
      values[a + 1][b + 1] = bundleUtility(consumption, income, skill, preferences);
    }
  }
}

}  // namespace

void literalBuildUtilityTables(const Allocation& allocation, const SkillTable& n, double step,
                               const Valuation& valuation, UtilityTables& tables) {
  const int typeCount = tables.typeCount();
  const Preferences& preferences = valuation.preferences;
  for (TypeIndex i = 1; i <= typeCount; ++i) {
    literalFillMoves(allocation, i, n[i], step, preferences, tables.own[i]);
    if (!tables.welfare.empty()) {
      fillWelfare(tables.own[i], valuation.welfare, tables.welfare[i]);
    }
  }
  for (TypeIndex i = 1; i < typeCount; ++i) {
    literalFillMoves(allocation, i, n[i + 1], step, preferences, tables.upper[i]);
  }
  for (TypeIndex i = 2; i <= typeCount; ++i) {
    literalFillMoves(allocation, i, n[i - 1], step, preferences, tables.lower[i]);
  }
}

}  // namespace optimal_tax
