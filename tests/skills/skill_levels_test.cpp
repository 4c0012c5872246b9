#include "skills/skill_levels.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "support/built_in_run.hpp"

namespace optimal_tax {
namespace {

using testing::builtInRun;

const CdfGrid kBuiltIn = cdfGrid(SkillOptions{});

TEST(SkillLevels, RiseStrictlyFromAboutPointThreeNineToAboutTwoPointSixOne) {
  const SkillTable& n = builtInRun().n;
  ASSERT_EQ(n.size(), 101u);
  for (TypeIndex i = 1; i <= 100; ++i) {
    ASSERT_TRUE(std::isfinite(n[i])) << "type " << i;
  }
  for (TypeIndex i = 1; i < 100; ++i) {
    EXPECT_LT(n[i], n[i + 1]) << "types " << i << " and " << i + 1;
  }
  // exp(0.39 z) at the 0.5 % and 99.5 % points, z = -/+ 2.576.
  EXPECT_NEAR(n[1], 0.39, 0.02);
  EXPECT_NEAR(n[100], 2.59, 0.05);
  // Symmetric percentile bands: the median types straddle a skill of 1.
  EXPECT_LT(n[50], 1.0);
  EXPECT_GT(n[51], 1.0);
  EXPECT_EQ(builtInRun().skills.status, SolveStatus::Converged);
}

TEST(SkillLevels, EverySecantSearchEndsWithinAHandfulOfIterations) {
  CdfTable cdf;
  buildCdfTable(kBuiltIn, cdf);
  for (TypeIndex i = 1; i <= 100; ++i) {
    const SecantResult found = solveLogSkill(cdf, percentileTarget(i, 100));
    EXPECT_EQ(found.status, SolveStatus::Converged) << "type " << i;
    EXPECT_GE(found.iterations, 1) << "type " << i;
    EXPECT_LE(found.iterations, 6) << "type " << i;
  }
}

TEST(SkillLevels, EachSkillMeetsItsPercentileToTheTolerance) {
  // The kept point is one step past a point within 0.01 of the target, and
  // the secant step only improves on it.
  const SkillTable& n = builtInRun().n;
  for (TypeIndex i = 1; i <= 100; ++i) {
    const double target = i * 0.01 - 0.005;
    EXPECT_EQ(percentileTarget(i, 100), target) << "the same doubles as i * 0.01 - 0.005";
    EXPECT_NEAR(normalCdf(std::log(n[i]), kBuiltIn), target, 0.01) << "type " << i;
  }
}

TEST(SolveLogSkill, TakesOneSecantStepPastAPointThatAlreadyMeetsTheTolerance) {
  CdfTable cdf;
  buildCdfTable(kBuiltIn, cdf);
  const double atHigh = normalCdf(0.3, kBuiltIn);
  const double atLow = normalCdf(-0.4, kBuiltIn);
  const double target = atHigh + 0.005;  // residual 0.005: its square is below 0.0001
  const SecantResult found = solveLogSkill(cdf, target);
  EXPECT_EQ(found.iterations, 1);
  const double residual = target - atHigh;
  EXPECT_EQ(found.logSkill, residual * (0.3 - -0.4) / (atHigh - atLow) + 0.3);
  EXPECT_GT(found.logSkill, 0.3);
}

TEST(SolveLogSkill, FallsBackToBisectionWhenTheSecantSearchBreaksDown) {
  // A coarse grid makes F flat over whole intervals: from log_mean - 0.4 and
  // log_mean + 0.3 on a grid of step 0.5 both points give the same value and
  // the secant step divides by zero. Bisection still finds the step of F
  // that passes the target.
  const CdfGrid coarse{0.0, 0.39, 0.5, -6};
  CdfTable cdf;
  buildCdfTable(coarse, cdf);
  for (double target : {0.2, 0.6, 0.97}) {
    const SecantResult found = solveLogSkill(cdf, target);
    ASSERT_EQ(found.status, SolveStatus::FellBack) << "target " << target;
    EXPECT_GE(normalCdf(found.logSkill, coarse), target) << "target " << target;
    EXPECT_LT(normalCdf(std::nextafter(found.logSkill, -10.0), coarse), target)
        << "the first point where F reaches the target";
  }
}

TEST(SkillLevels, AWideSpreadThatOnceGaveNaNNowFallsBackOrFailsClearly) {
  // log_sd 1.2 from -2.0: the grid leaves 4.8 % of the probability below it,
  // so its distribution function never rises above about 0.952. The economy
  // check refuses it; were it run anyway, the types from 97 up (p >= 0.965)
  // have no skill on the grid and the search says where it failed, with no
  // NaN passed on.
  Economy economy;
  economy.skills.logSd = 1.2;
  ASSERT_TRUE(economy.validate().has_value());
  EXPECT_EQ(economy.validate()->key, "skills.grid_start");
  SkillTable n = perType(100);
  CdfTable cdf;
  const SkillResult result = skillLevels(economy, n, cdf);
  EXPECT_EQ(result.status, SolveStatus::Failed);
  EXPECT_EQ(result.failedType, 97);
  // With the grid it suggests, every skill is found.
  economy.skills.gridStart = -3.72;
  ASSERT_FALSE(economy.validate().has_value());
  const SkillResult fixed = skillLevels(economy, n, cdf);
  EXPECT_NE(fixed.status, SolveStatus::Failed);
  for (TypeIndex i = 1; i < 100; ++i) {
    ASSERT_LT(n[i], n[i + 1]) << "type " << i;
  }
}

TEST(SkillLevels, LevelsGivenByTheEconomyAreTakenAsTheyAre) {
  Economy economy;
  economy.skills.levels = {0.5, 0.75, 1.0, 3.0};
  SkillTable n = perType(4);
  CdfTable cdf;
  EXPECT_EQ(skillLevels(economy, n, cdf).status, SolveStatus::Converged);
  EXPECT_EQ(n, (SkillTable{0.0, 0.5, 0.75, 1.0, 3.0}));
}

}  // namespace
}  // namespace optimal_tax
