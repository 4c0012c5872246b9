#include "refine/utility_tables.hpp"

#include <cmath>
#include <limits>

#include "model/constants.hpp"
#include "model/welfare_criterion.hpp"

namespace optimal_tax {

namespace {

// For each of the three new arguments, the index of the remembered argument
// equal to it, or -1. Equal doubles give equal logarithms (a zero of either
// sign gives the same terms too).
std::array<int, kMoveCount> rememberedIndices(const std::array<double, kMoveCount>& remembered,
                                              const std::array<double, kMoveCount>& arguments) {
  std::array<int, kMoveCount> seen{};
  for (int m = 0; m < kMoveCount; ++m) {
    seen[m] = -1;
    for (int k = 0; k < kMoveCount; ++k) {
      if (remembered[k] == arguments[m]) {
        seen[m] = k;
        break;
      }
    }
  }
  return seen;
}

bool samePreferences(const Preferences& x, const Preferences& y) {
  return x.leisureWeight == y.leisureWeight && x.maxHours == y.maxHours &&
         x.minConsumption == y.minConsumption;
}

// ln c' of the three moved consumptions into logs, or 0 where the
// consumption is infeasible (no logarithm of it is taken).
void logConsumptions(const std::array<double, kMoveCount>& consumption,
                     const Preferences& preferences, const std::array<int, kMoveCount>& seen,
                     RememberedLogs& logs) {
  std::array<double, kMoveCount> values{};
  for (int m = 0; m < kMoveCount; ++m) {
    if (seen[m] >= 0) {
      values[m] = logs.logConsumption[seen[m]];
    } else {
      values[m] = consumption[m] < preferences.minConsumption ? 0.0 : std::log(consumption[m]);
    }
  }
  logs.consumption = consumption;
  logs.logConsumption = values;
}

// beta ln(1 - z'/s) of the three moved incomes for the skill s of one slot,
// taken only where the hours are feasible (kInfeasible elsewhere), and that
// feasibility, into logs.
void leisureTerms(const std::array<double, kMoveCount>& income, double skill,
                  const Preferences& preferences, std::array<int, kMoveCount> seen, int slot,
                  RememberedLogs& logs) {
  if (!(logs.skill[slot] == skill)) {
    seen.fill(-1);
  }
  std::array<bool, kMoveCount> feasible{};
  std::array<double, kMoveCount> terms{};
  for (int m = 0; m < kMoveCount; ++m) {
    if (seen[m] >= 0) {
      feasible[m] = logs.hoursFeasible[slot][seen[m]];
      terms[m] = logs.leisureTerm[slot][seen[m]];
    } else {
      const double hours = hoursFor(income[m], skill);
      feasible[m] = !(hours < 0.0 || hours > preferences.maxHours);
      terms[m] = feasible[m] ? preferences.leisureWeight * std::log(1.0 - hours) : kInfeasible;
    }
  }
  logs.skill[slot] = skill;
  logs.hoursFeasible[slot] = feasible;
  logs.leisureTerm[slot] = terms;
}

// The utilities, to the skill of one slot, of one type's bundle under all 9
// moves: ln c' + beta ln(1 - l') where the bundle is feasible for that skill
// (the rule of isFeasible, split into its consumption and hours halves),
// kInfeasible elsewhere.
void fillMoves(const RememberedLogs& logs, int slot, const Preferences& preferences,
               MoveValues& values) {
  for (int a = 0; a < kMoveCount; ++a) {
    const bool consumptionFeasible = !(logs.consumption[a] < preferences.minConsumption);
    for (int b = 0; b < kMoveCount; ++b) {
      values[a][b] = consumptionFeasible && logs.hoursFeasible[slot][b]
                         ? logs.logConsumption[a] + logs.leisureTerm[slot][b]
                         : kInfeasible;
    }
  }
}

// W of every moved bundle of type i; for the weighted criterion its social
// weight times the utility (an infeasible bundle stays infeasible, whatever
// the weight).
void fillWelfare(const MoveValues& own, const Valuation& valuation, TypeIndex i,
                 MoveValues& values) {
  if (valuation.welfare.criterion == WelfareCriterion::Weighted) {
    const double weight = valuation.welfare.weights[static_cast<std::size_t>(i - 1)];
    for (int a = 0; a < kMoveCount; ++a) {
      for (int b = 0; b < kMoveCount; ++b) {
        values[a][b] = own[a][b] == kInfeasible ? kInfeasible : weight * own[a][b];
      }
    }
    return;
  }
  for (int a = 0; a < kMoveCount; ++a) {
    for (int b = 0; b < kMoveCount; ++b) {
      values[a][b] = criterionValue(own[a][b], valuation.welfare);
    }
  }
}

}  // namespace

RememberedLogs::RememberedLogs() {
  const double none = std::numeric_limits<double>::quiet_NaN();
  consumption.fill(none);
  logConsumption.fill(none);
  income.fill(none);
  skill.fill(none);
  for (int slot = 0; slot < kSkills; ++slot) {
    hoursFeasible[slot].fill(false);
    leisureTerm[slot].fill(none);
  }
}

UtilityTables::UtilityTables(int typeCount, const Valuation& valuation) {
  const auto rows = static_cast<std::size_t>(typeCount) + 1;
  own.assign(rows, MoveValues{});
  upper.assign(rows, MoveValues{});
  lower.assign(rows, MoveValues{});
  remembered.assign(rows, RememberedLogs{});
  if (!valuation.utilitarian()) {
    welfare.assign(rows, MoveValues{});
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

void literalTypeUtilities(const Allocation& allocation, const SkillTable& n, double step,
                          TypeIndex i, const Valuation& valuation, UtilityTables& tables) {
  literalFillMoves(allocation, i, n[i], step, valuation.preferences, tables.own[i]);
  if (!tables.welfare.empty()) {
    fillWelfare(tables.own[i], valuation, i, tables.welfare[i]);
  }
  if (i < tables.typeCount()) {
    literalFillMoves(allocation, i, n[i + 1], step, valuation.preferences, tables.upper[i]);
  }
  if (i > 1) {
    literalFillMoves(allocation, i, n[i - 1], step, valuation.preferences, tables.lower[i]);
  }
}

void buildTypeUtilities(const Allocation& allocation, const SkillTable& n, double step, TypeIndex i,
                        const Valuation& valuation, UtilityTables& tables) {
  const Preferences& preferences = valuation.preferences;
  std::array<double, kMoveCount> consumption{};
  std::array<double, kMoveCount> income{};
  for (int m = 0; m < kMoveCount; ++m) {
    consumption[m] = movedBy(m - 1, step, allocation.c[i]);
    income[m] = movedBy(m - 1, step, allocation.z[i]);
  }
  RememberedLogs& logs = tables.remembered[i];
  if (!samePreferences(logs.preferences, preferences)) {
    logs = RememberedLogs{};
    logs.preferences = preferences;
  }
  const std::array<int, kMoveCount> seenIncome = rememberedIndices(logs.income, income);
  logConsumptions(consumption, preferences, rememberedIndices(logs.consumption, consumption), logs);
  // Slots: 0 the type's own skill, 1 the next-higher type's, 2 the next-lower's.
  leisureTerms(income, n[i], preferences, seenIncome, 0, logs);
  fillMoves(logs, 0, preferences, tables.own[i]);
  if (!tables.welfare.empty()) {
    fillWelfare(tables.own[i], valuation, i, tables.welfare[i]);
  }
  // A slot left unfilled forgets its skill, so that its terms, which belong
  // to older incomes, are never taken for these.
  if (i < tables.typeCount()) {
    leisureTerms(income, n[i + 1], preferences, seenIncome, 1, logs);
    fillMoves(logs, 1, preferences, tables.upper[i]);
  } else {
    logs.skill[1] = std::numeric_limits<double>::quiet_NaN();
  }
  if (i > 1) {
    leisureTerms(income, n[i - 1], preferences, seenIncome, 2, logs);
    fillMoves(logs, 2, preferences, tables.lower[i]);
  } else {
    logs.skill[2] = std::numeric_limits<double>::quiet_NaN();
  }
  logs.income = income;
}

void buildUtilityTables(const Allocation& allocation, const SkillTable& n, double step,
                        const Valuation& valuation, UtilityTables& tables) {
  if (!valuation.preferences.logLeisure()) {
    for (TypeIndex i = 1; i <= tables.typeCount(); ++i) {
      literalTypeUtilities(allocation, n, step, i, valuation, tables);
    }
    return;
  }
  for (TypeIndex i = 1; i <= tables.typeCount(); ++i) {
    buildTypeUtilities(allocation, n, step, i, valuation, tables);
  }
}

void literalBuildUtilityTables(const Allocation& allocation, const SkillTable& n, double step,
                               const Valuation& valuation, UtilityTables& tables) {
  const int typeCount = tables.typeCount();
  const Preferences& preferences = valuation.preferences;
  for (TypeIndex i = 1; i <= typeCount; ++i) {
    literalFillMoves(allocation, i, n[i], step, preferences, tables.own[i]);
    if (!tables.welfare.empty()) {
      fillWelfare(tables.own[i], valuation, i, tables.welfare[i]);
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
