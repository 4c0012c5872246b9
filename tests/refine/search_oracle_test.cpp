// The program's fast forms against the literal ones: the same numbers, the
// same plans, bit for bit, on many allocations and hand-made tables.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>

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
void expectSameSearch(const UtilityTables& utilities, const std::string& label,
                      int balanceLimit = testing::kBuiltInBalanceLimit) {
  const int types = utilities.typeCount();
  SearchResults program(SearchForm::Program, types, balanceLimit);
  SearchResults literal(SearchForm::Literal, types, balanceLimit);
  program.search(utilities);
  literal.search(utilities);
  int mismatches = 0;
  for (TypeIndex i = 1; i < types; ++i) {
    for (int a = -1; a <= 1; ++a) {
      for (int b = -1; b <= 1; ++b) {
        for (int e = -balanceLimit; e <= balanceLimit; ++e) {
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
      const Predecessor p = program.predecessor(types, a, b, 0);
      const Predecessor q = literal.predecessor(types, a, b, 0);
      ASSERT_TRUE(p.consumptionMove == q.consumptionMove && p.incomeMove == q.incomeMove &&
                  p.balance == q.balance)
          << label << ": final predecessor " << a << " " << b;
    }
  }
  MovePlan fromProgram(types);
  MovePlan fromLiteral(types);
  program.plan(fromProgram);
  literal.plan(fromLiteral);
  EXPECT_EQ(fromProgram.consumptionMove, fromLiteral.consumptionMove) << label;
  EXPECT_EQ(fromProgram.incomeMove, fromLiteral.incomeMove) << label;
  EXPECT_EQ(fromProgram.balance, fromLiteral.balance) << label;
}

// The tables as they stand against the literal build of the same allocation.
void expectLiteralTables(const UtilityTables& fast, const Allocation& allocation,
                         const SkillTable& n, double step, const Valuation& valuation,
                         const std::string& label) {
  const int types = allocation.typeCount();
  auto literal = std::make_unique<UtilityTables>(types, valuation);
  literalBuildUtilityTables(allocation, n, step, valuation, *literal);
  for (TypeIndex i = 1; i <= types; ++i) {
    for (int a = 0; a < kMoveCount; ++a) {
      for (int b = 0; b < kMoveCount; ++b) {
        ASSERT_TRUE(sameBits(fast.own[i][a][b], literal->own[i][a][b])) << label << " own " << i;
        ASSERT_TRUE(sameBits(fast.objective()[i][a][b], literal->objective()[i][a][b]))
            << label << " welfare " << i;
        if (i < types) {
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

void expectSameUtilities(const Allocation& allocation, const SkillTable& n, double step,
                         const Valuation& valuation, UtilityTables& fast,
                         const std::string& label) {
  buildUtilityTables(allocation, n, step, valuation, fast);
  expectLiteralTables(fast, allocation, n, step, valuation, label);
}

// Allocations around the flat-tax one: bundles shifted by random multiples of
// the step (so that neighbours may envy each other and cells become
// infeasible), some types pushed onto the feasibility boundaries, and some
// given their neighbour's bundle, which makes utilities tie exactly.
Allocation randomAllocation(std::mt19937_64& random, const SkillTable& n, double step) {
  Allocation x = builtInRun().start;
  std::uniform_int_distribution<int> shift(-3, 3);
  std::uniform_int_distribution<int> kind(0, 19);
  for (TypeIndex i = 1; i <= x.typeCount(); ++i) {
    x.c[i] = movedBy(shift(random), step, x.c[i]);
    x.z[i] = movedBy(shift(random), step, x.z[i]);
    switch (kind(random)) {
      case 0:
        x.c[i] = 0.01;  // c - h is infeasible
        break;
      case 1:
        x.z[i] = 0.0;  // z - h means negative hours
        break;
      case 2:
        x.z[i] = 0.99 * n[i];  // z + h exceeds the hours limit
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
  // Both welfare criteria, and balance limits narrower and wider than the
  // built-in 10 (a limit of 1 cuts even stage one's moves (-1, +1) and
  // (+1, -1) and the final balances of -2 and 2). The 3, 7, 13, 21 and 51
  // balances of limits 1, 3, 6, 10 and 25 take every path of the search's
  // blocks: narrower than a run, one block whose runs overlap all but one
  // balance or a few, and blocks whose last one overlaps the one before.
  const SkillTable& n = builtInRun().n;
  std::mt19937_64 random(1971);
  const double steps[] = {0.001, 0.0005, 0.001 / 128, 0.003, 0.02};
  const int limits[] = {10, 1, 3, 6, 25};
  // The built-in sum of utilities; an inequality-averse criterion; and the
  // isoelastic form, whose parts are shared as the log-leisure ones are.
  Economy averse;
  averse.welfare.criterion = WelfareCriterion::InequalityAverse;
  averse.welfare.aversion = 3.0;
  Economy isoelastic;
  isoelastic.preferences.form = PreferenceForm::Isoelastic;
  isoelastic.preferences.consumptionCurvature = 2.0;
  isoelastic.preferences.labourElasticity = 0.4;
  const std::pair<const char*, Valuation> valuations[] = {
      {"sum", Valuation()},
      {"averse", Valuation(Model(averse))},
      {"isoelastic", Valuation(Model(isoelastic))}};
  for (const auto& [name, valuation] : valuations) {
    auto utilities = std::make_unique<UtilityTables>(testing::kBuiltInTypes, valuation);
    for (int trial = 0; trial < 40; ++trial) {
      const double step = steps[trial % 5];
      const Allocation x = randomAllocation(random, n, step);
      const std::string label = std::string(name) + " trial " + std::to_string(trial);
      expectSameUtilities(x, n, step, valuation, *utilities, label);
      expectSameSearch(*utilities, label, limits[trial % 5]);
    }
  }
}

TEST(SearchOracle, RebuildsFromRememberedLogarithmsAreTheLiteralTables) {
  // A rebuild takes the remembered logarithm of every argument it has seen.
  // The same tables go through passes of one-step moves (most arguments
  // seen before), a halved step, other preferences and other skills (whose
  // remembered terms must not be taken), each time against the literal build.
  const SkillTable& built = builtInRun().n;
  std::mt19937_64 random(12);
  std::uniform_int_distribution<int> move(-1, 1);
  Valuation valuation;
  auto utilities = std::make_unique<UtilityTables>(testing::kBuiltInTypes, valuation);
  Allocation x = randomAllocation(random, built, 0.001);
  SkillTable n = built;
  double step = 0.001;
  buildUtilityTables(x, n, step, valuation, *utilities);
  for (int pass = 0; pass < 24; ++pass) {
    if (pass == 8) {
      step /= 2;  // every moved argument new but the bundle itself
    } else if (pass == 12) {
      PreferenceOptions other;
      other.leisureWeight = 0.75;
      other.maxHours = 0.9;
      valuation.preferences = makePreferences(other);
    } else if (pass == 16) {
      for (TypeIndex i = 1; i <= testing::kBuiltInTypes; ++i) {
        n[i] = built[i] * 1.25;
      }
    }
    for (TypeIndex i = 1; i <= testing::kBuiltInTypes; ++i) {
      const int a = move(random);
      const int b = move(random);
      x.c[i] = movedBy(a, step, x.c[i]);
      x.z[i] = movedBy(b, step, x.z[i]);
      if ((a != 0 || b != 0) || pass == 8 || pass == 12 || pass == 16) {
        buildTypeUtilities(x, n, step, i, valuation, *utilities);
      }
    }
    expectLiteralTables(*utilities, x, n, step, valuation, "pass " + std::to_string(pass));
  }
}

TEST(SearchOracle, SameTablesAndPlansWithExactTiesAndInfeasibleCells) {
  // Utilities on a coarse grid of quarters tie everywhere; a fifth of the
  // entries are infeasible.
  std::mt19937_64 random(2026);
  std::uniform_int_distribution<int> quarter(1, 8);
  std::uniform_int_distribution<int> infeasible(0, 4);
  auto draw = [&] { return infeasible(random) == 0 ? kInfeasible : -0.25 * quarter(random); };
  for (int trial = 0; trial < 40; ++trial) {
    // Economies of 2, 3 and 100 types.
    const int types = trial % 3 == 0 ? 2 : (trial % 3 == 1 ? 3 : testing::kBuiltInTypes);
    auto utilities = std::make_unique<UtilityTables>(types, Valuation());
    for (TypeIndex i = 1; i <= types; ++i) {
      for (int a = 0; a < kMoveCount; ++a) {
        for (int b = 0; b < kMoveCount; ++b) {
          utilities->own[i][a][b] = draw();
          utilities->upper[i][a][b] = draw();
          utilities->lower[i][a][b] = draw();
        }
      }
      utilities->own[i][1][1] = -0.25 * quarter(random);  // keep the zero move open
    }
    expectSameSearch(*utilities, "tie trial " + std::to_string(trial), trial % 4 == 0 ? 1 : 10);
  }
}

TEST(SearchOracle, ALaterStartingLayerGivesTheFullSearch) {
  // Layers below the first type whose utilities changed are reused.
  const SkillTable& n = builtInRun().n;
  std::mt19937_64 random(7);
  const Valuation valuation;
  const int types = testing::kBuiltInTypes;
  const int limit = testing::kBuiltInBalanceLimit;
  auto utilities = std::make_unique<UtilityTables>(types, valuation);
  auto reused = std::make_unique<ForwardTables>(types, limit);
  auto fresh = std::make_unique<ForwardTables>(types, limit);
  Allocation x = randomAllocation(random, n, 0.001);
  buildUtilityTables(x, n, 0.001, valuation, *utilities);
  searchPerturbations(*utilities, *reused);
  for (TypeIndex first : {2, 37, 99, 100}) {
    for (TypeIndex i = first; i <= types; ++i) {
      x.c[i] = movedBy(1, 0.001, x.c[i]);
      buildTypeUtilities(x, n, 0.001, i, valuation, *utilities);
    }
    searchPerturbations(*utilities, *reused, first);
    searchPerturbations(*utilities, *fresh);
    const std::size_t rowBytes = sizeof(double) * (2 * limit + 1 + 2 * kBalancePadding);
    for (TypeIndex i = 1; i < types; ++i) {
      for (int a = 0; a < kMoveCount; ++a) {
        for (int b = 0; b < kMoveCount; ++b) {
          ASSERT_EQ(std::memcmp(reused->row(i, a, b), fresh->row(i, a, b), rowBytes), 0)
              << "first changed " << first << ", layer " << i;
        }
      }
    }
    ASSERT_EQ(reused->finalValue, fresh->finalValue) << "first changed " << first;
  }
}

TEST(SearchOracle, TheLiteralRefinementEndsOnTheSameAllocation) {
  const ModelRun& run = builtInRun();
  Allocation literal = run.start;
  auto workspace = std::make_unique<LiteralRefineWorkspace>(run.economy, run.model);
  const RefineProgress progress =
      literalRefineSchedule(literal, run.n, run.economy, run.model, *workspace);
  EXPECT_EQ(progress.passes, run.refinement.passes);
  EXPECT_EQ(progress.step, run.refinement.step);
  for (TypeIndex i = 1; i <= literal.typeCount(); ++i) {
    EXPECT_TRUE(sameBits(literal.c[i], run.allocation.c[i])) << "c of type " << i;
    EXPECT_TRUE(sameBits(literal.z[i], run.allocation.z[i])) << "z of type " << i;
  }
}

TEST(SearchOracle, TheLiteralSkillLevelsAreTheTabulatedOnes) {
  SkillTable literal = perType(testing::kBuiltInTypes);
  literalSkillLevels(Economy::builtIn(), literal);
  for (TypeIndex i = 1; i <= testing::kBuiltInTypes; ++i) {
    EXPECT_TRUE(sameBits(literal[i], builtInRun().n[i])) << "type " << i;
  }
}

}  // namespace
}  // namespace optimal_tax
