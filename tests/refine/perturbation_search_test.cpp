#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "support/search_fixtures.hpp"
#include "support/search_forms.hpp"

namespace optimal_tax {
namespace {

constexpr int kTypes = testing::kBuiltInTypes;
constexpr int kLimit = testing::kBuiltInBalanceLimit;

using testing::SearchForm;
using testing::SearchResults;
using testing::uniformUtilities;

// Every behaviour holds for the program's search and for the literal one.
class PerturbationSearch : public ::testing::TestWithParam<SearchForm> {
 protected:
  void search(const UtilityTables& utilities) { results_.search(utilities); }
  const SearchResults& results() const { return results_; }

 private:
  SearchResults results_{GetParam()};
};

TEST_P(PerturbationSearch, TheAllZeroPathIsWorthTheSumOfTheOwnZeroMoves) {
  // Only the zero move is feasible for anyone.
  auto utilities = uniformUtilities(kInfeasible);
  double expected = 0.0;
  for (TypeIndex i = 1; i <= kTypes; ++i) {
    utilities->own[i][1][1] = -0.5 - i / 7.0;
    expected = utilities->own[i][1][1] + expected;
  }
  search(*utilities);
  EXPECT_EQ(results().finalValue(0, 0), expected);
  for (int a = 0; a < kMoveCount; ++a) {
    for (int b = 0; b < kMoveCount; ++b) {
      if (a != 1 || b != 1) {
        EXPECT_EQ(results().finalValue(a - 1, b - 1), kInfeasible) << "final move " << a << b;
      }
    }
  }
  MovePlan plan(kTypes);
  results().plan(plan);
  for (TypeIndex i = 1; i <= kTypes; ++i) {
    EXPECT_EQ(plan.consumptionMove[i], 0);
    EXPECT_EQ(plan.incomeMove[i], 0);
  }
}

TEST_P(PerturbationSearch, StageOneHoldsOnlyTheBalanceOfEachMove) {
  auto utilities = uniformUtilities(-1.0);
  for (int a = 0; a < kMoveCount; ++a) {
    for (int b = 0; b < kMoveCount; ++b) {
      utilities->own[1][a][b] = -1.0 - 0.1 * (3 * a + b);
    }
  }
  utilities->own[1][0][2] = kInfeasible;  // move (-1, +1) is infeasible for type 1
  search(*utilities);
  for (int a = -1; a <= 1; ++a) {
    for (int b = -1; b <= 1; ++b) {
      for (int e = -kLimit; e <= kLimit; ++e) {
        const double expected = e == b - a ? utilities->own[1][a + 1][b + 1] : kInfeasible;
        EXPECT_EQ(results().value(1, a, b, e), expected) << a << " " << b << " " << e;
      }
    }
  }
}

TEST_P(PerturbationSearch, ACellIsReachableOnlyThroughABalanceWithinRange) {
  // Every bundle is worth -1, so a reachable cell of type i is worth exactly
  // -i; one whose required predecessor balance p = e + a - b lies outside
  // -10..10, or that no earlier path can reach, holds kInfeasible exactly -
  // never kInfeasible plus a utility.
  const auto uniform = uniformUtilities(-1.0);
  search(*uniform);
  for (TypeIndex i = 2; i < kTypes; ++i) {
    for (int a = -1; a <= 1; ++a) {
      for (int b = -1; b <= 1; ++b) {
        for (int e = -kLimit; e <= kLimit; ++e) {
          const int p = e + a - b;
          const bool inRange = std::abs(p) <= kLimit;
          const bool reachable = inRange && std::abs(p) <= 2 * (i - 1);
          const double expected = reachable ? -static_cast<double>(i) : kInfeasible;
          ASSERT_EQ(results().value(i, a, b, e), expected)
              << "type " << i << " move " << a << " " << b << " balance " << e;
          if (reachable) {
            ASSERT_EQ(results().predecessor(i, a, b, e).balance, p);
          }
        }
      }
    }
  }
  for (int a = -1; a <= 1; ++a) {
    for (int b = -1; b <= 1; ++b) {
      EXPECT_EQ(results().finalValue(a, b), -100.0);
      EXPECT_EQ(results().predecessor(100, a, b, 0).balance, a - b) << "closes the balance at zero";
    }
  }
}

TEST_P(PerturbationSearch, AmongEqualCandidatesTheFirstInScanOrderWins) {
  // Type 2's zero move at balance 0 can follow (-1,-1), (0,0) or (1,1), all
  // worth -1: the first scanned, (-1,-1), is recorded.
  const auto uniform = uniformUtilities(-1.0);
  search(*uniform);
  EXPECT_EQ(results().predecessor(2, 0, 0, 0).consumptionMove, -1);
  EXPECT_EQ(results().predecessor(2, 0, 0, 0).incomeMove, -1);
  // With (-1,-1) made worse, (0,0) is next.
  auto utilities = uniformUtilities(-1.0);
  utilities->own[1][0][0] = -1.5;
  search(*utilities);
  EXPECT_EQ(results().predecessor(2, 0, 0, 0).consumptionMove, 0);
  EXPECT_EQ(results().predecessor(2, 0, 0, 0).incomeMove, 0);
}

TEST_P(PerturbationSearch, IncentiveChecksPassAtEqualityAndFailJustBeyond) {
  // Type 2 keeps its bundle (utility -1) after type 1 kept its own (worth
  // -1 to type 1); type 1's other balance-0 moves are infeasible, so the cell
  // (type 2, zero move, balance 0) is -2 exactly when the pair is admissible.
  const double justAbove = std::nextafter(-1.0, 0.0);
  struct Case {
    const char* why;
    double type2ValuesType1Bundle;  // upper[1][0][0]
    double type1ValuesType2Bundle;  // lower[2][0][0]
    double expected;
  };
  const Case cases[] = {
      {"type 2 indifferent to type 1's bundle", -1.0, kInfeasible, -2.0},
      {"type 2 strictly prefers type 1's bundle", justAbove, kInfeasible, kInfeasible},
      {"type 1 indifferent to type 2's bundle", kInfeasible, -1.0, -2.0},
      {"type 1 strictly prefers type 2's bundle", kInfeasible, justAbove, kInfeasible},
      {"both indifferent", -1.0, -1.0, -2.0},
  };
  for (const Case& c : cases) {
    auto utilities = uniformUtilities(-1.0);
    utilities->own[1][0][0] = kInfeasible;
    utilities->own[1][2][2] = kInfeasible;
    utilities->upper[1][1][1] = c.type2ValuesType1Bundle;
    utilities->lower[2][1][1] = c.type1ValuesType2Bundle;
    search(*utilities);
    EXPECT_EQ(results().value(2, 0, 0, 0), c.expected) << c.why;
  }
}

TEST_P(PerturbationSearch, TheFinalStageComparesTypesNinetyNineAndOneHundred) {
  // Type 100 strictly prefers every moved bundle of type 99 but (+1, +1):
  // only that one can precede any final move.
  auto utilities = uniformUtilities(-1.0);
  for (int a = 0; a < kMoveCount; ++a) {
    for (int b = 0; b < kMoveCount; ++b) {
      utilities->upper[99][a][b] = -0.5;
    }
  }
  utilities->upper[99][2][2] = -1.0;  // indifferent: admissible
  search(*utilities);
  EXPECT_EQ(results().finalValue(0, 0), -100.0);
  EXPECT_EQ(results().predecessor(100, 0, 0, 0).consumptionMove, 1);
  EXPECT_EQ(results().predecessor(100, 0, 0, 0).incomeMove, 1);
  // Type 99 strictly prefers every moved bundle of type 100: nothing closes.
  for (int a = 0; a < kMoveCount; ++a) {
    for (int b = 0; b < kMoveCount; ++b) {
      utilities->lower[100][a][b] = -0.5;
    }
  }
  search(*utilities);
  for (int a = 0; a < kMoveCount; ++a) {
    for (int b = 0; b < kMoveCount; ++b) {
      EXPECT_EQ(results().finalValue(a - 1, b - 1), kInfeasible);
    }
  }
  // No admissible path at all: the plan is the zero plan, whatever was in it.
  MovePlan plan(kTypes);
  std::fill(plan.consumptionMove.begin(), plan.consumptionMove.end(), 1);
  std::fill(plan.incomeMove.begin(), plan.incomeMove.end(), 1);
  results().plan(plan);
  for (TypeIndex i = 1; i <= kTypes; ++i) {
    EXPECT_EQ(plan.consumptionMove[i], 0) << "type " << i;
    EXPECT_EQ(plan.incomeMove[i], 0) << "type " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Searches, PerturbationSearch,
                         ::testing::Values(SearchForm::Program, SearchForm::Literal),
                         testing::searchFormName);

}  // namespace
}  // namespace optimal_tax
