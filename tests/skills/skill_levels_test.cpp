#include "skills/skill_levels.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "support/built_in_run.hpp"

namespace optimal_tax {
namespace {

using testing::builtInRun;

TEST(SkillLevels, RiseStrictlyFromAboutPointThreeNineToAboutTwoPointSixOne) {
  const SkillTable& n = builtInRun().n;
  for (TypeIndex i = 1; i <= kTypeCount; ++i) {
    ASSERT_TRUE(std::isfinite(n[i])) << "type " << i;
  }
  for (TypeIndex i = 1; i < kTypeCount; ++i) {
    EXPECT_LT(n[i], n[i + 1]) << "types " << i << " and " << i + 1;
  }
  // exp(0.39 z) at the 0.5 % and 99.5 % points, z = -/+ 2.576.
  EXPECT_NEAR(n[1], 0.39, 0.02);
  EXPECT_NEAR(n[kTypeCount], 2.59, 0.05);
  // Symmetric percentile bands: the median types straddle a skill of 1.
  EXPECT_LT(n[50], 1.0);
  EXPECT_GT(n[51], 1.0);
}

TEST(SkillLevels, EverySecantSearchEndsWithinAHandfulOfIterations) {
  const auto& iterations = builtInRun().skillIterations;
  for (TypeIndex i = 1; i <= kTypeCount; ++i) {
    EXPECT_GE(iterations[i], 1) << "type " << i;
    EXPECT_LE(iterations[i], 6) << "type " << i;
  }
}

TEST(SkillLevels, EachSkillMeetsItsPercentileToTheTolerance) {
  // The kept point is one step past a point within 0.01 of the target, and
  // the secant step only improves on it.
  CdfTable cdf;
  buildCdfTable(kLogSkillMean, kLogSkillSd, cdf);
  const SkillTable& n = builtInRun().n;
  for (TypeIndex i = 1; i <= kTypeCount; ++i) {
    const double target = i * 0.01 - 0.005;
    EXPECT_NEAR(normalCdf(std::log(n[i]), kLogSkillMean, kLogSkillSd), target, 0.01)
        << "type " << i;
  }
}

TEST(SolveLogSkill, TakesOneSecantStepPastAPointThatAlreadyMeetsTheTolerance) {
  CdfTable cdf;
  buildCdfTable(kLogSkillMean, kLogSkillSd, cdf);
  const double atHigh = normalCdf(0.3, kLogSkillMean, kLogSkillSd);
  const double atLow = normalCdf(-0.4, kLogSkillMean, kLogSkillSd);
  const double target = atHigh + 0.005;  // residual 0.005: its square is below 0.0001
  const SecantResult found = solveLogSkill(cdf, target);
  EXPECT_EQ(found.iterations, 1);
  const double residual = target - atHigh;
  EXPECT_EQ(found.logSkill, residual * (0.3 - -0.4) / (atHigh - atLow) + 0.3);
  EXPECT_GT(found.logSkill, 0.3);
}

}  // namespace
}  // namespace optimal_tax
