/*
 * Tests how a move plan is rebuilt from search records and then applied to an allocation.
 * recoverPlanFromRecords picks the best final cell for the top type, then follows the back-pointer
 * tables fromA, fromB and fromE down one type at a time; applyPlan adds each type's move times a
 * step to its bundle and counts the moves. Each test fills SearchTables by hand with kInfeasible
 * everywhere except chosen cells, so only those cells can decide the outcome.
 */
#include "refine/move_plan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

#include "support/built_in_run.hpp"

namespace optimal_tax {
namespace {

// These sizes match the built-in run so the hand-built tables have the dimensions the search
// expects; the tests address the top type directly as 100 and the one below it as 99.
constexpr int kTypes = testing::kBuiltInTypes;
constexpr int kLimit = testing::kBuiltInBalanceLimit;

// A search table whose only good final value is at move (finalA, finalB).
std::unique_ptr<SearchTables> tablesWithFinalChoice(int finalA, int finalB) {
  auto search = std::make_unique<SearchTables>(kTypes, kLimit);
  for (auto& row : search->finalValue) {
    row.fill(kInfeasible);
  }
  // Moves of -1, 0 and +1 are stored at index move + 1, so the choice (1, -1) lands in
  // finalValue[2][0].
  search->finalValue[finalA + 1][finalB + 1] = -50.0;
  return search;
}

TEST(RecoverPlanFromRecords, FollowsTheRecordsFromTheTopTypeDown) {
  std::mt19937 random(20261214);
  std::uniform_int_distribution<int> move(-1, 1);
  std::uniform_int_distribution<int> balance(-kLimit, kLimit);
  for (int trial = 0; trial < 20; ++trial) {
    MovePlan chain(kTypes);
    for (TypeIndex i = 1; i <= kTypes; ++i) {
      chain.consumptionMove[i] = move(random);
      chain.incomeMove[i] = move(random);
      // The top type's balance stays 0 because it has no balance record of its own; every other
      // balance lies in [-kLimit, kLimit] and is stored at index balance + kLimit.
      chain.balance[i] = i < kTypes ? balance(random) : 0;
    }
    auto search = tablesWithFinalChoice(chain.consumptionMove[100], chain.incomeMove[100]);
    const int finalA = chain.consumptionMove[100] + 1;
    const int finalB = chain.incomeMove[100] + 1;
    // The final cell holds the back pointers for type 99, the first step down from the top.
    search->finalFromA[finalA][finalB] = chain.consumptionMove[99];
    search->finalFromB[finalA][finalB] = chain.incomeMove[99];
    search->finalFromE[finalA][finalB] = chain.balance[99];
    // Type i's records sit in the cell of type i + 1's own move and balance.
    for (TypeIndex i = 1; i <= 98; ++i) {
      const int a = chain.consumptionMove[i + 1] + 1;
      const int b = chain.incomeMove[i + 1] + 1;
      const int e = chain.balance[i + 1] + kLimit;
      search->fromA[i + 1][a][b][e] = chain.consumptionMove[i];
      search->fromB[i + 1][a][b][e] = chain.incomeMove[i];
      search->fromE[i + 1][a][b][e] = chain.balance[i];
    }
    MovePlan plan(kTypes);
    EXPECT_TRUE(recoverPlanFromRecords(*search, plan));
    // Every type's moves must come back as they were chained; a record read from the wrong type's
    // cell would break the chain and show up as a mismatch.
    EXPECT_EQ(plan.consumptionMove, chain.consumptionMove) << "trial " << trial;
    EXPECT_EQ(plan.incomeMove, chain.incomeMove) << "trial " << trial;
    for (TypeIndex i = 1; i < kTypes; ++i) {
      EXPECT_EQ(plan.balance[i], chain.balance[i]) << "trial " << trial << " type " << i;
    }
  }
}

TEST(RecoverPlanFromRecords, TheFirstOfEqualFinalValuesWins) {
  auto search = tablesWithFinalChoice(1, -1);
  search->finalValue[0][2] = -50.0;  // (-1, +1), earlier in scan order, equally good
  search->finalValue[2][2] = -50.0;  // (+1, +1), later
  MovePlan plan(kTypes);
  recoverPlanFromRecords(*search, plan);
  // The final values are scanned row by row, so [0][2] comes before the tied cells [2][0] and
  // [2][2]: consumption -1 and income +1 win.
  EXPECT_EQ(plan.consumptionMove[100], -1);
  EXPECT_EQ(plan.incomeMove[100], 1);
}

TEST(RecoverPlanFromRecords, TakesTheZeroPlanWhenNoFinalValueIsReachable) {
  auto search = std::make_unique<SearchTables>(kTypes, kLimit);
  for (auto& row : search->finalValue) {
    row.fill(kInfeasible);
  }
  // Records that would move everybody if they were followed.
  for (auto& row : search->finalFromA) {
    row.fill(1.0);
  }
  for (auto& layer : search->fromA) {
    for (auto& byB : layer) {
      for (auto& byE : byB) {
        std::fill(byE.begin(), byE.end(), 1.0);
      }
    }
  }
  MovePlan plan(kTypes);
  std::fill(plan.consumptionMove.begin(), plan.consumptionMove.end(), 1);
  std::fill(plan.incomeMove.begin(), plan.incomeMove.end(), -1);
  // With no reachable final value, recovery returns false and must clear the plan filled with 1
  // and -1; otherwise the all-1.0 records or the stale moves would shift every bundle below.
  EXPECT_FALSE(recoverPlanFromRecords(*search, plan));
  Allocation allocation(kTypes);
  std::fill(allocation.c.begin(), allocation.c.end(), 0.5);
  std::fill(allocation.z.begin(), allocation.z.end(), 0.25);
  const Allocation before = allocation;
  EXPECT_EQ(applyPlan(allocation, plan, 0.001), 0);
  EXPECT_EQ(allocation.c, before.c);
  EXPECT_EQ(allocation.z, before.z);
}

TEST(RecoverPlanFromRecords, AWelfareFarBelowMinus999IsStillAPlan) {
  // With many types the sum of utilities lies far below -999: it is a value
  // to maximise, not a marker of impossibility.
  auto search = tablesWithFinalChoice(1, 1);
  // -5000 is the only value that is not kInfeasible, so it has to be chosen even though it lies
  // far below -999.
  search->finalValue[2][2] = -5000.0;
  search->finalFromA[2][2] = -1.0;
  MovePlan plan(kTypes);
  EXPECT_TRUE(recoverPlanFromRecords(*search, plan));
  EXPECT_EQ(plan.consumptionMove[100], 1);
  EXPECT_EQ(plan.consumptionMove[99], -1);
}

TEST(ApplyPlan, CountsSquaredMovesAndAddsStepsToEachBundle) {
  MovePlan plan(kTypes);
  plan.consumptionMove[1] = 1;
  plan.incomeMove[1] = 1;
  plan.consumptionMove[2] = -1;
  plan.incomeMove[50] = -1;
  plan.consumptionMove[100] = 1;
  Allocation allocation(kTypes);
  std::fill(allocation.c.begin(), allocation.c.end(), 0.3);
  std::fill(allocation.z.begin(), allocation.z.end(), 0.1);
  const double h = 0.001;
  // Five single-step moves each count as 1² = 1: c1, z1, c2, z50 and c100.
  EXPECT_EQ(applyPlan(allocation, plan, h), 5);
  struct Case {
    const char* why;
    double actual;
    double expected;
  };
  const Case cases[] = {
      {"c1 up one step: 1 x h + c", allocation.c[1], 0.001 + 0.3},
      {"z1 up one step", allocation.z[1], 0.001 + 0.1},
      {"c2 down one step: -1 x h + c", allocation.c[2], -0.001 + 0.3},
      {"z50 down one step", allocation.z[50], -0.001 + 0.1},
      {"c100 up one step", allocation.c[100], 0.001 + 0.3},
      {"an unmoved bundle is unchanged", allocation.c[3], 0.3},
      {"an unmoved income is unchanged", allocation.z[100], 0.1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.actual, c.expected) << c.why;
  }
}

}  // namespace
}  // namespace optimal_tax
