// The program's fast forms against the literal ones: the same numbers, the
// same plans, bit for bit, on many allocations and hand-made tables.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "refine/literal_refine.hpp"
#include "refine/utility_tables.hpp"
#include "skills/skill_levels.hpp"
#include "support/built_in_run.hpp"
#include "support/search_forms.hpp"

namespace optimal_tax {
namespace {

using testing::builtInRun;
using testing::SearchForm;
using testing::SearchResults;

bool sameBits(double x, double y) {
  return std::memcmp(&x, &y, sizeof x) == 0;
}

// Every value, every predecessor and the recovered plan of the two searches.
void expectSameSearch(const UtilityTables& utilities, const std::string& label) {
  SearchResults program(SearchForm::Program);
  SearchResults literal(SearchForm::Literal);
  program.search(utilities);
  literal.search(utilities);
  int mismatches = 0;
  for (TypeIndex i = 1; i < kTypeCount; ++i) {
    for (int a = -1; a <= 1; ++a) {
      for (int b = -1; b <= 1; ++b) {
        for (int e = -kBalanceLimit; e <= kBalanceLimit; ++e) {
          if (!sameBits(program.value(i, a, b, e), literal.value(i, a, b, e))) {
            ADD_FAILURE() << label << ": value of type " << i << " move " << a << " " << b
                          << " balance " << e << ": " << program.value(i, a, b, e) << " vs "
                          << literal.value(i, a, b, e);
            ASSERT_LT(++mismatches, 5);
          }
          if (i >= 2) {
            const Predecessor p = program.predecessor(i, a, b, e);
            const Predecessor q = literal.predecessor(i, a, b, e);
            ASSERT_TRUE(p.consumptionMove == q.consumptionMove && p.incomeMove == q.incomeMove &&
                        p.balance == q.balance)
                << label << ": predecessor of type " << i << " move " << a << " " << b
                << " balance " << e;
          }
        }
      }
    }
  }
  for (int a = -1; a <= 1; ++a) {
    for (int b = -1; b <= 1; ++b) {
      ASSERT_TRUE(sameBits(program.finalValue(a, b), literal.finalValue(a, b))) << label;
      const Predecessor p = program.predecessor(kTypeCount, a, b, 0);
      const Predecessor q = literal.predecessor(kTypeCount, a, b, 0);
      ASSERT_TRUE(p.consumptionMove == q.consumptionMove && p.incomeMove == q.incomeMove &&
                  p.balance == q.balance)
          << label << ": final predecessor " << a << " " << b;
    }
  }
  MovePlan fromProgram;
  MovePlan fromLiteral;
  program.plan(fromProgram);
  literal.plan(fromLiteral);
  EXPECT_EQ(fromProgram.consumptionMove, fromLiteral.consumptionMove) << label;
  EXPECT_EQ(fromProgram.incomeMove, fromLiteral.incomeMove) << label;
  EXPECT_EQ(fromProgram.balance, fromLiteral.balance) << label;
}

void expectSameUtilities(const Allocation& allocation, const SkillTable& n, double step,
                         UtilityTables& fast, const std::string& label) {
  auto literal = std::make_unique<UtilityTables>();
  literalBuildUtilityTables(allocation, n, step, *literal);
  buildUtilityTables(allocation, n, step, fast);
  for (TypeIndex i = 1; i <= kTypeCount; ++i) {
    for (int a = 0; a < kMoveCount; ++a) {
      for (int b = 0; b < kMoveCount; ++b) {
        ASSERT_TRUE(sameBits(fast.own[i][a][b], literal->own[i][a][b])) << label << " own " << i;
        if (i < kTypeCount) {
          ASSERT_TRUE(sameBits(fast.upper[i][a][b], literal->upper[i][a][b]))
              << label << " upper " << i;
        }
        if (i > 1) {
          ASSERT_TRUE(sameBits(fast.lower[i][a][b], literal->lower[i][a][b]))
              << label << " lower " << i;
        }
      }
    }
  }
}

// Allocations around the flat-tax one: bundles shifted by random multiples of
// the step (so that neighbours may envy each other and cells become
// infeasible), some types pushed onto the feasibility boundaries, and some
// given their neighbour's bundle, which makes utilities tie exactly.
Allocation randomAllocation(std::mt19937_64& random, const SkillTable& n, double step) {
  Allocation x = builtInRun().start;
  std::uniform_int_distribution<int> shift(-3, 3);
  std::uniform_int_distribution<int> kind(0, 19);
  for (TypeIndex i = 1; i <= kTypeCount; ++i) {
    x.c[i] = movedBy(shift(random), step, x.c[i]);
    x.z[i] = movedBy(shift(random), step, x.z[i]);
    switch (kind(random)) {
      case 0:
        x.c[i] = kMinConsumption;  // c - h is infeasible
        break;
      case 1:
        x.z[i] = 0.0;  // z - h means negative hours
        break;
      case 2:
        x.z[i] = kMaxHours * n[i];  // z + h exceeds the hours limit
        break;
      case 3:
        if (i > 1) {
          x.c[i] = x.c[i - 1];  // bunched with the type below
          x.z[i] = x.z[i - 1];
        }
        break;
      default:
        break;
    }
  }
  return x;
}

TEST(SearchOracle, SameTablesAndPlansOnRandomAllocations) {
  const SkillTable& n = builtInRun().n;
  std::mt19937_64 random(1971);
  const double steps[] = {0.001, 0.0005, 0.001 / 128, 0.003, 0.02};
  auto utilities = std::make_unique<UtilityTables>();
  for (int trial = 0; trial < 40; ++trial) {
    const double step = steps[trial % 5];
    const Allocation x = randomAllocation(random, n, step);
    const std::string label = "trial " + std::to_string(trial);
    expectSameUtilities(x, n, step, *utilities, label);
    expectSameSearch(*utilities, label);
  }
}

TEST(SearchOracle, SameTablesAndPlansWithExactTiesAndInfeasibleCells) {
  // Utilities on a coarse grid of quarters tie everywhere; a fifth of the
  // entries are infeasible.
  std::mt19937_64 random(2026);
  std::uniform_int_distribution<int> quarter(1, 8);
  std::uniform_int_distribution<int> infeasible(0, 4);
  auto utilities = std::make_unique<UtilityTables>();
  auto draw = [&] { return infeasible(random) == 0 ? kInfeasible : -0.25 * quarter(random); };
  for (int trial = 0; trial < 40; ++trial) {
    for (TypeIndex i = 1; i <= kTypeCount; ++i) {
      for (int a = 0; a < kMoveCount; ++a) {
        for (int b = 0; b < kMoveCount; ++b) {
          utilities->own[i][a][b] = draw();
          utilities->upper[i][a][b] = draw();
          utilities->lower[i][a][b] = draw();
        }
      }
      utilities->own[i][1][1] = -0.25 * quarter(random);  // keep the zero move open
    }
    expectSameSearch(*utilities, "tie trial " + std::to_string(trial));
  }
}

TEST(SearchOracle, ALaterStartingLayerGivesTheFullSearch) {
  // Layers below the first type whose utilities changed are reused.
  const SkillTable& n = builtInRun().n;
  std::mt19937_64 random(7);
  auto utilities = std::make_unique<UtilityTables>();
  auto reused = std::make_unique<ForwardTables>();
  auto fresh = std::make_unique<ForwardTables>();
  prepareForwardTables(*reused);
  prepareForwardTables(*fresh);
  Allocation x = randomAllocation(random, n, 0.001);
  buildUtilityTables(x, n, 0.001, *utilities);
  searchPerturbations(*utilities, *reused);
  for (TypeIndex first : {2, 37, 99, 100}) {
    for (TypeIndex i = first; i <= kTypeCount; ++i) {
      x.c[i] = movedBy(1, 0.001, x.c[i]);
      buildTypeUtilities(x, n, 0.001, i, *utilities);
    }
    searchPerturbations(*utilities, *reused, first);
    searchPerturbations(*utilities, *fresh);
    for (TypeIndex i = 1; i < kTypeCount; ++i) {
      ASSERT_EQ(std::memcmp(&reused->value[i], &fresh->value[i], sizeof(ForwardLayer)), 0)
          << "first changed " << first << ", layer " << i;
    }
    ASSERT_EQ(reused->finalValue, fresh->finalValue) << "first changed " << first;
  }
}

TEST(SearchOracle, TheLiteralRefinementEndsOnTheSameAllocation) {
  const RunTables& run = builtInRun();
  Allocation literal = run.start;
  auto workspace = std::make_unique<LiteralRefineWorkspace>();
  const RefineProgress progress = literalRefineSchedule(literal, run.n, *workspace);
  EXPECT_EQ(progress.passes, run.refinement.passes);
  EXPECT_EQ(progress.step, run.refinement.step);
  for (TypeIndex i = 1; i <= kTypeCount; ++i) {
    EXPECT_TRUE(sameBits(literal.c[i], run.allocation.c[i])) << "c of type " << i;
    EXPECT_TRUE(sameBits(literal.z[i], run.allocation.z[i])) << "z of type " << i;
  }
}

TEST(SearchOracle, TheLiteralSkillLevelsAreTheTabulatedOnes) {
  SkillTable literal{};
  literalSkillLevels(literal);
  for (TypeIndex i = 1; i <= kTypeCount; ++i) {
    EXPECT_TRUE(sameBits(literal[i], builtInRun().n[i])) << "type " << i;
  }
}

}  // namespace
}  // namespace optimal_tax
