/*
 * Fills three 3x3 tables for each type i, holding the utilities of its nine moved bundles: own at
 * its own skill, upper at the next-higher type's skill, and lower at the next-lower type's.
 * Welfare values are filled as well when the valuation does not sum utilities. Separable
 * preferences go through buildTypeUtilities, which takes consumption and hours parts from the
 * preferences into a per-type RememberedParts. Other preferences go through the literal functions,
 * which call bundleUtility once per move. upper[N] and lower[1] are never written here.
 */
#include "refine/utility_tables.hpp"

#include <cmath>
#include <limits>

#include "model/constants.hpp"
#include "model/welfare_criterion.hpp"

namespace optimal_tax {

namespace {

// The utilities, to the skill of one slot, of one type's bundle under all 9
// moves: A(c') + B(l') where the bundle is feasible for that skill
// (the rule of isFeasible, split into its consumption and hours halves),
// kInfeasible elsewhere.
void fillMoves(const MovedBundleParts& parts, int slot, const Preferences& preferences,
               MoveValues& values) {
  for (int a = 0; a < kMoveCount; ++a) {
    // Consumption feasibility depends only on a, so it is decided once per row. Hours feasibility
    // depends on both the skill slot and b.
    const bool consumptionFeasible = !(parts.consumption[a] < preferences.minConsumption);
    for (int b = 0; b < kMoveCount; ++b) {
      // Index a stands for move a - 1, since the consumption at index m is moved by m - 1 steps.
      // So values[0][2] pairs one step less consumption with one step more income.
      values[a][b] = consumptionFeasible && parts.hoursFeasible[slot][b]
                         ? parts.consumptionPart[a] + parts.hoursPart[slot][b]
                         : kInfeasible;
    }
  }
}

// w_i W of every moved bundle of type i, or W alone where the weights are
// all 1 (an infeasible bundle stays infeasible, whatever the weight).
void fillWelfare(const MoveValues& own, const Valuation& valuation, TypeIndex i,
                 MoveValues& values) {
  const SocialWelfare& criterion = *valuation.criterion;
  // An empty weight list means every weight is 1. The weighted branch tests for kInfeasible so
  // that the weight cannot turn an infeasible bundle into a finite value. The unweighted branch
  // passes every value, kInfeasible included, straight to criterion.value.
  if (!valuation.welfareWeights.empty()) {
    const double weight = valuation.welfareWeights[static_cast<std::size_t>(i)];
    for (int a = 0; a < kMoveCount; ++a) {
      for (int b = 0; b < kMoveCount; ++b) {
        values[a][b] = own[a][b] == kInfeasible ? kInfeasible : weight * criterion.value(own[a][b]);
      }
    }
    return;
  }
  for (int a = 0; a < kMoveCount; ++a) {
    for (int b = 0; b < kMoveCount; ++b) {
      values[a][b] = criterion.value(own[a][b]);
    }
  }
}

}  // namespace

UtilityTables::UtilityTables(int typeCount, const Valuation& valuation) {
  // There is one row per type plus row 0, so index i means type i.
  const auto rows = static_cast<std::size_t>(typeCount) + 1;
  own.assign(rows, MoveValues{});
  upper.assign(rows, MoveValues{});
  lower.assign(rows, MoveValues{});
  remembered.assign(rows, RememberedParts{});
  // Welfare rows exist only when utilities are not summed. The fill functions test welfare.empty()
  // to decide whether to write them.
  if (!valuation.sumsUtilities()) {
    welfare.assign(rows, MoveValues{});
  }
}

namespace {

void literalFillMoves(const Allocation& allocation, TypeIndex i, double skill, double step,
                      const Preferences& preferences, MoveValues& values) {
  // a and b run from -1 to 1 and are shifted by one to index the table.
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
  const Preferences& preferences = *valuation.preferences;
  literalFillMoves(allocation, i, n[i], step, preferences, tables.own[i]);
  if (!tables.welfare.empty()) {
    fillWelfare(tables.own[i], valuation, i, tables.welfare[i]);
  }
  // Type N has no higher neighbour and type 1 no lower one, so those rows are skipped.
  if (i < tables.typeCount()) {
    literalFillMoves(allocation, i, n[i + 1], step, preferences, tables.upper[i]);
  }
  if (i > 1) {
    literalFillMoves(allocation, i, n[i - 1], step, preferences, tables.lower[i]);
  }
}

void buildTypeUtilities(const Allocation& allocation, const SkillTable& n, double step, TypeIndex i,
                        const Valuation& valuation, UtilityTables& tables) {
  const Preferences& preferences = *valuation.preferences;
  MovedBundle bundle{};
  for (int m = 0; m < kMoveCount; ++m) {
    bundle.consumption[m] = movedBy(m - 1, step, allocation.c[i]);
    bundle.income[m] = movedBy(m - 1, step, allocation.z[i]);
  }
  // Slots: 0 the type's own skill, 1 the next-higher type's, 2 the next-lower's.
  bundle.read = {true, i<tables.typeCount(), i> 1};
  // Unread slots get skill 0.0, but they never reach a table, because fillMoves runs for a slot
  // only when its read flag is set.
  bundle.skill = {n[i], bundle.read[1] ? n[i + 1] : 0.0, bundle.read[2] ? n[i - 1] : 0.0};
  RememberedParts& remembered = tables.remembered[i];
  // The remembered parts are reset whenever the preferences pointer differs, so parts taken under
  // other preferences are never reused.
  if (remembered.preferences != valuation.preferences) {
    remembered = RememberedParts{};
    remembered.preferences = valuation.preferences;
  }
  preferences.takeMovedBundleParts(bundle, remembered.parts);
  fillMoves(remembered.parts, 0, preferences, tables.own[i]);
  if (!tables.welfare.empty()) {
    fillWelfare(tables.own[i], valuation, i, tables.welfare[i]);
  }
  if (bundle.read[1]) {
    fillMoves(remembered.parts, 1, preferences, tables.upper[i]);
  }
  if (bundle.read[2]) {
    fillMoves(remembered.parts, 2, preferences, tables.lower[i]);
  }
}

void buildUtilityTables(const Allocation& allocation, const SkillTable& n, double step,
                        const Valuation& valuation, UtilityTables& tables) {
  // Without separable preferences, each type is evaluated literally.
  if (!valuation.preferences->separable()) {
    for (TypeIndex i = 1; i <= tables.typeCount(); ++i) {
      literalTypeUtilities(allocation, n, step, i, valuation, tables);
    }
    return;
  }
  for (TypeIndex i = 1; i <= tables.typeCount(); ++i) {
    buildTypeUtilities(allocation, n, step, i, valuation, tables);
  }
}

// Fills the same tables as calling literalTypeUtilities for every type, but in three sweeps: own
// and welfare, then upper for types 1..N-1, then lower for types 2..N. It ignores separability and
// leaves the remembered parts untouched.
void literalBuildUtilityTables(const Allocation& allocation, const SkillTable& n, double step,
                               const Valuation& valuation, UtilityTables& tables) {
  const int typeCount = tables.typeCount();
  const Preferences& preferences = *valuation.preferences;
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
