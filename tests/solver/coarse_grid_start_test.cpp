// The start a fine grid of types takes from a coarser one: which economies
// can be put on fewer types, the carried schedule against lines it must
// reproduce, and the participation optimum found through coarser grids
// against the one found from its three starts.
#include "solver/coarse_grid_start.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "solver/solve_participation.hpp"
#include "support/example_economy.hpp"

namespace optimal_tax {
namespace {

Economy fromFile(int types) {
  Economy economy;
  economy.skills.file = "skills.csv";
  economy.skills.sample.skills = {0.5, 1.0, 1.5, 2.0, 2.5, 3.0};
  economy.skills.sample.weights = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
  economy.skills.types = types;
  return economy;
}

Economy withLevels() {
  Economy economy;
  economy.skills.levels = {1.0, 2.0, 3.0, 4.0};
  return economy;
}

Economy withTypes(int types) {
  Economy economy;
  economy.skills.types = types;
  return economy;
}

TEST(CoarseGridStart, PutsOnFewerTypesOnlyEconomiesWhoseTypesAreChosen) {
  struct Case {
    const char* name;
    Economy economy;
    int types;
    bool possible;
  };
  const std::vector<Case> cases = {
      {"distribution", withTypes(1000), 100, true},
      {"distribution, down to the fewest types", withTypes(1000), kMinTypes, true},
      {"distribution, below the fewest types", withTypes(1000), kMinTypes - 1, false},
      {"distribution, as many types", withTypes(1000), 1000, false},
      {"distribution, more types", withTypes(1000), 2000, false},
      {"sample summarised into types", fromFile(500), 50, true},
      {"every distinct skill of a sample a type", fromFile(0), 3, false},
      {"given skill levels", withLevels(), 2, false},
  };
  for (const Case& c : cases) {
    const std::optional<Economy> fewer = withFewerTypes(c.economy, c.types);
    ASSERT_EQ(fewer.has_value(), c.possible) << c.name;
    if (fewer) {
      EXPECT_EQ(fewer->typeCount(), c.types) << c.name;
      Economy same = *fewer;
      same.skills.types = c.economy.skills.types;
      EXPECT_EQ(same, c.economy) << c.name << ": nothing but the number of types changes";
    }
  }
}

// Coarse consumption and hours on lines in skill are carried to the same
// lines inside the coarse grid, and held at the end types' beyond it, each
// type earning the hours at its own skill.
TEST(CoarseGridStart, CarriesConsumptionAndHoursAlongTheLinesBetweenCoarseTypes) {
  const SkillTable coarseSkills = {0.0, 1.0, 1.5, 2.5, 4.0};
  auto consumption = [](double n) { return 0.3 + 0.5 * n; };
  auto hours = [](double n) { return 0.2 + 0.1 * n; };
  Allocation coarse(4);
  for (TypeIndex k = 1; k <= 4; ++k) {
    coarse.c[k] = consumption(coarseSkills[k]);
    coarse.z[k] = hours(coarseSkills[k]) * coarseSkills[k];
  }
  const SkillTable fineSkills = {0.0, 0.5, 1.0, 1.2, 1.5, 2.0, 2.4, 3.1, 4.0, 5.0};
  const Allocation fine = carriedToFinerGrid(coarseSkills, coarse, fineSkills);
  ASSERT_EQ(fine.typeCount(), 9);
  // Below the coarse grid its lowest type's, above it its highest type's.
  EXPECT_EQ(fine.c[1], coarse.c[1]);
  EXPECT_DOUBLE_EQ(fine.z[1], hours(1.0) * 0.5);
  EXPECT_EQ(fine.c[9], coarse.c[4]);
  EXPECT_DOUBLE_EQ(fine.z[9], hours(4.0) * 5.0);
  for (TypeIndex i = 2; i <= 8; ++i) {
    EXPECT_NEAR(fine.c[i], consumption(fineSkills[i]), 1e-15) << i;
    EXPECT_NEAR(fine.z[i], hours(fineSkills[i]) * fineSkills[i], 1e-15) << i;
  }
  // The same grid is carried to itself.
  const Allocation same = carriedToFinerGrid(coarseSkills, coarse, coarseSkills);
  for (TypeIndex k = 1; k <= 4; ++k) {
    EXPECT_EQ(same.c[k], coarse.c[k]) << k;
    EXPECT_NEAR(same.z[k], coarse.z[k], 1e-15) << k;
  }
}

// The coarse problem's multipliers on lines in skill are carried to the
// same lines: the bounds' at each type's skill, the pairs' rows at the
// middle of the pair's skills and scaled by the ratio of the grids' pairs
// (a pair's multiplier adds one term a type above it), the budget's and
// the transfer's bounds' as they are; multipliers of another layout are not
// carried.
TEST(CoarseGridStart, CarriesMultipliersAlongTheLinesAndScalesThePairs) {
  const int coarseTypes = 4;
  const int fineTypes = 10;
  SkillTable coarseSkills = perType(coarseTypes);
  SkillTable fineSkills = perType(fineTypes);
  for (TypeIndex k = 1; k <= coarseTypes; ++k) {
    coarseSkills[k] = 1.0 + 2.0 * (k - 1);  // 1, 3, 5, 7
  }
  for (TypeIndex i = 1; i <= fineTypes; ++i) {
    fineSkills[i] = 1.0 + 6.0 * (i - 1) / (fineTypes - 1);
  }
  auto line = [](double n, double slope, double level) { return level + slope * n; };
  Multipliers coarse;
  coarse.rows.assign(1 + 3 * (coarseTypes - 1), 0.0);
  coarse.lowerBounds.assign(2 * coarseTypes + 1, 0.0);
  coarse.upperBounds.assign(2 * coarseTypes + 1, 0.0);
  coarse.rows[0] = -1.25;
  for (TypeIndex k = 1; k <= coarseTypes; ++k) {
    coarse.lowerBounds[k - 1] = line(coarseSkills[k], 0.1, 1.0);                // consumption
    coarse.lowerBounds[coarseTypes + k - 1] = line(coarseSkills[k], 0.2, 2.0);  // income
    coarse.upperBounds[coarseTypes + k - 1] = line(coarseSkills[k], -0.3, 4.0);
  }
  coarse.lowerBounds.back() = 0.5;
  for (int block = 0; block < 3; ++block) {
    for (TypeIndex q = 1; q < coarseTypes; ++q) {
      const double middle = 0.5 * (coarseSkills[q] + coarseSkills[q + 1]);
      coarse.rows[1 + block * (coarseTypes - 1) + (q - 1)] = line(middle, -1.0 - block, 10.0);
    }
  }
  const Multipliers fine = carriedMultipliers(coarseSkills, coarse, fineSkills);
  ASSERT_EQ(fine.rows.size(), std::size_t{1 + 3 * (fineTypes - 1)});
  ASSERT_EQ(fine.lowerBounds.size(), std::size_t{2 * fineTypes + 1});
  ASSERT_EQ(fine.upperBounds.size(), std::size_t{2 * fineTypes + 1});
  EXPECT_EQ(fine.rows[0], -1.25);
  EXPECT_EQ(fine.lowerBounds.back(), 0.5);
  for (TypeIndex i = 1; i <= fineTypes; ++i) {
    EXPECT_NEAR(fine.lowerBounds[i - 1], line(fineSkills[i], 0.1, 1.0), 1e-14) << i;
    EXPECT_NEAR(fine.lowerBounds[fineTypes + i - 1], line(fineSkills[i], 0.2, 2.0), 1e-14) << i;
    EXPECT_NEAR(fine.upperBounds[fineTypes + i - 1], line(fineSkills[i], -0.3, 4.0), 1e-14) << i;
    EXPECT_EQ(fine.upperBounds[i - 1], 0.0) << i;
  }
  const double ratio = (fineTypes - 1.0) / (coarseTypes - 1.0);
  for (int block = 0; block < 3; ++block) {
    for (TypeIndex i = 1; i < fineTypes; ++i) {
      // Held beyond the coarse pairs' middles (2 and 6), on the line between.
      const double middle = std::clamp(0.5 * (fineSkills[i] + fineSkills[i + 1]), 2.0, 6.0);
      EXPECT_NEAR(fine.rows[1 + block * (fineTypes - 1) + (i - 1)],
                  ratio * line(middle, -1.0 - block, 10.0), 1e-12)
          << block << " " << i;
    }
  }
  Multipliers misfit = coarse;
  misfit.rows.pop_back();
  EXPECT_TRUE(carriedMultipliers(coarseSkills, misfit, fineSkills).empty());
  EXPECT_TRUE(carriedMultipliers(coarseSkills, Multipliers{}, fineSkills).empty());
}

// The participation example on 1,000 types, found through coarser grids, is
// the optimum its three starts find on the grid itself.
class ParticipationThroughCoarserGrids : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Economy economy = testing::exampleEconomy("participation.toml");
    economy.skills.types = 1000;
    run_ = testing::unrefinedRun(economy).release();
  }
  static void TearDownTestSuite() { delete run_; }
  static ModelRun* run_;
};

ModelRun* ParticipationThroughCoarserGrids::run_ = nullptr;

TEST_F(ParticipationThroughCoarserGrids, ReachesTheOptimumOfTheThreeStarts) {
  const OptimumReport directReport = solveParticipationOptimum(*run_);
  const OptimumResult& direct = directReport.secondBest;
  ASSERT_EQ(direct.status, OptimumStatus::Solved) << direct.solverMessage;
  EXPECT_EQ(direct.start.find("through"), std::string::npos) << direct.start;
  struct Case {
    GridContinuation continuation;
    const char* grids;
  };
  const std::vector<Case> cases = {
      {{200, 5}, ", through the optimum of 200 types"},
      {{50, 4}, ", through the optima of 15, 62 and 250 types"},
  };
  for (const Case& c : cases) {
    const OptimumReport report = solveParticipationOptimum(*run_, c.continuation);
    const OptimumResult& through = report.secondBest;
    ASSERT_EQ(through.status, OptimumStatus::Solved) << c.grids << ": " << through.solverMessage;
    const std::size_t at = through.start.find(", through");
    ASSERT_NE(at, std::string::npos) << through.start;
    EXPECT_EQ(through.start.substr(at), c.grids);
    EXPECT_FALSE(through.global);
    EXPECT_NEAR(through.welfare, direct.welfare, 1e-12 * std::fabs(direct.welfare)) << c.grids;
    EXPECT_NEAR(through.transfer, direct.transfer, 1e-8) << c.grids;
    for (TypeIndex i = 1; i <= 1000; i += 111) {
      EXPECT_NEAR(through.allocation.c[i], direct.allocation.c[i], 1e-7) << c.grids << " " << i;
      EXPECT_NEAR(through.allocation.z[i], direct.allocation.z[i], 1e-7) << c.grids << " " << i;
    }
    // The first-best does not go through the coarser grids.
    EXPECT_EQ(report.firstBest, directReport.firstBest);
    // From the carried answer the last solve takes fewer steps than the
    // best of the three starts did (17 and 14 against 43).
    EXPECT_LT(through.iterations, direct.iterations) << c.grids;
  }
}

TEST_F(ParticipationThroughCoarserGrids, SolvesFromTheStartsWhereTypesAreGiven) {
  Economy economy = run_->economy;
  economy.skills.levels.assign(run_->n.begin() + 1, run_->n.begin() + 301);
  const auto levels = testing::unrefinedRun(economy);
  const OptimumResult answer = solveParticipationOptimum(*levels, {100, 10}).secondBest;
  ASSERT_EQ(answer.status, OptimumStatus::Solved) << answer.solverMessage;
  EXPECT_EQ(answer.start.find("through"), std::string::npos) << answer.start;
}

TEST_F(ParticipationThroughCoarserGrids, RefusesAContinuationOutOfRange) {
  for (const GridContinuation& bad :
       {GridContinuation{1, 10}, GridContinuation{100, 1}, GridContinuation{100, 10, 0.0},
        GridContinuation{100, 10, 1.0}, GridContinuation{100, 10, std::nan("")},
        GridContinuation{100, 10, 1e-8, 0}}) {
    ASSERT_TRUE(bad.check().has_value());
    const OptimumReport report = solveParticipationOptimum(*run_, bad);
    EXPECT_EQ(report.secondBest.status, OptimumStatus::SolverFailed);
    EXPECT_EQ(report.secondBest.solverStatus, SolverStatus::SetupFailed);
    EXPECT_EQ(report.secondBest.solverMessage, *bad.check());
    EXPECT_FALSE(report.firstBest.solved);
  }
  EXPECT_FALSE(GridContinuation{}.check().has_value());
}

}  // namespace
}  // namespace optimal_tax
