#include "skills/skill_levels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "model/economy_keys.hpp"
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

// Skills of an economy, or none when the skill stage fails.
std::optional<SkillTable> skillsOf(const Economy& economy) {
  SkillTable n = perType(economy.typeCount());
  CdfTable cdf;
  if (skillLevels(economy, n, cdf).status == SolveStatus::Failed) {
    return std::nullopt;
  }
  return n;
}

TEST(ParetoTail, AboveItsStartEverySkillIsTheClosedFormAndBelowItTheLogNormal) {
  // Spliced sharply, the closed form n(p) = n(p0) ((1 - p0)/(1 - p))^(1/a),
  // in long double from the probabilities as fractions, against the skills
  // computed.
  Economy economy;
  economy.skills.types = 40;
  economy.skills.quantiles = SkillQuantiles::Exact;
  economy.skills.logSd = 0.5;
  economy.skills.paretoTailIndex = 2.5;
  economy.skills.paretoFrom = 0.8;
  economy.skills.joinWidth = 0.0;
  ASSERT_FALSE(economy.validate().has_value());
  Economy logNormal = economy;
  logNormal.skills.paretoTailIndex = 0.0;
  logNormal.skills.paretoFrom = 0.0;
  const SkillTable n = *skillsOf(economy);
  const SkillTable plain = *skillsOf(logNormal);
  // n(p0): the log-normal at z(0.8) = 0.8416212335729142...
  const long double atJoin = std::exp(0.5L * 0.84162123357291418468L);
  int onTail = 0;
  for (TypeIndex i = 1; i <= 40; ++i) {
    const long double p = (2.0L * i - 1.0L) / 80.0L;
    if (p <= 0.8L) {
      EXPECT_EQ(n[i], plain[i]) << "type " << i << " lies below the tail";
      continue;
    }
    ++onTail;
    const long double closed = atJoin * std::pow(0.2L / (1.0L - p), 1.0L / 2.5L);
    EXPECT_NEAR(n[i], static_cast<double>(closed), 4e-16 * static_cast<double>(closed)) << i;
    EXPECT_GT(n[i], plain[i]) << "a Pareto tail is fatter than the log-normal's";
  }
  EXPECT_EQ(onTail, 8);
  for (TypeIndex i = 1; i < 40; ++i) {
    EXPECT_LT(n[i], n[i + 1]) << "skills rise across the join";
  }
}

TEST(ParetoTail, ItsKeysComeTogetherWithExactQuantilesOnly) {
  Economy economy;
  economy.skills.quantiles = SkillQuantiles::Exact;
  economy.skills.paretoTailIndex = 2.0;
  ASSERT_TRUE(economy.validate().has_value());
  EXPECT_EQ(economy.validate()->key, "skills.pareto_tail_index") << "one without the other";
  economy.skills.paretoFrom = 0.4;
  EXPECT_EQ(economy.validate()->key, "skills.pareto_from") << "the tail joins the upper half";
  economy.skills.paretoFrom = 0.9;
  economy.skills.paretoTailIndex = 1.0;
  EXPECT_EQ(economy.validate()->key, "skills.pareto_tail_index") << "no mean at index 1";
  economy.skills.paretoTailIndex = 1.5;
  EXPECT_FALSE(economy.validate().has_value());
  economy.skills.quantiles = SkillQuantiles::Tabulated;
  EXPECT_NE(findEconomyKey("skills.pareto_from")->notRead(economy), "");
}

Economy sampleEconomy(std::vector<double> skills, std::vector<double> weights, int types) {
  Economy economy;
  economy.skills.file = "sample.csv";
  economy.skills.sample = SkillSample{std::move(skills), std::move(weights)};
  economy.skills.types = types;
  return economy;
}

TEST(SkillSample, WithoutTypesEveryDistinctSkillIsAType) {
  const Economy economy = sampleEconomy({0.5, 1.0, 2.5}, {1.0, 4.0, 2.0}, 0);
  ASSERT_FALSE(economy.validate().has_value());
  EXPECT_EQ(economy.typeCount(), 3);
  EXPECT_EQ(*skillsOf(economy), (SkillTable{0.0, 0.5, 1.0, 2.5}));
}

TEST(SkillSample, WithTypesTheFileIsSummarisedAtItsWeightedQuantiles) {
  // Weights 1, 4, 2, 1 of 8: the cumulative shares are 1/8, 5/8, 7/8, 1.
  // Four bands have midpoints 1/8, 3/8, 5/8, 7/8, each at the least skill
  // whose cumulative share reaches it (exactly, at 1/8, 5/8 and 7/8):
  // 0.5, 1.0, 1.0, 2.5.
  const Economy four = sampleEconomy({0.5, 1.0, 2.5, 4.0}, {1.0, 4.0, 2.0, 1.0}, 4);
  EXPECT_FALSE(four.validate().has_value());
  EXPECT_FALSE(skillsOf(four).has_value())
      << "bands 2 and 3 both land on 1.0: four types cannot be told apart";
  // Two bands, midpoints 1/4 and 3/4: 1.0 and 2.5.
  const Economy two = sampleEconomy({0.5, 1.0, 2.5, 4.0}, {1.0, 4.0, 2.0, 1.0}, 2);
  EXPECT_EQ(*skillsOf(two), (SkillTable{0.0, 1.0, 2.5}));
  // Rows of weight 1 each: the summary of 2k rows into k types takes every
  // other row, the one below each band's middle.
  const Economy even = sampleEconomy({1, 2, 3, 4, 5, 6}, {1, 1, 1, 1, 1, 1}, 3);
  EXPECT_EQ(*skillsOf(even), (SkillTable{0.0, 1, 3, 5}));
}

TEST(SkillSample, TypesOnOneSkillAreRefusedByName) {
  const Economy economy = sampleEconomy({0.5, 1.0}, {1.0, 9.0}, 5);
  SkillTable n = perType(5);
  CdfTable cdf;
  const SkillResult result = skillLevels(economy, n, cdf);
  EXPECT_EQ(result.status, SolveStatus::Failed);
  EXPECT_TRUE(result.notRising);
  EXPECT_EQ(result.failedType, 3) << "types 2 and 3 both land on 1.0";
}

}  // namespace
}  // namespace optimal_tax

namespace optimal_tax {
namespace {

TEST(ParetoTail, AnIndexJustPastTheTopSkillLimitIsRefusedAndOneJustInsideAccepted) {
  // 100,000 types about a median skill of e^16 (money counted in units such
  // as dollars), a tail from the median: the top type stands at
  // 1 - 0.5/N, where the tail has multiplied the skill at its start by
  // ((1 - p0) N / 0.5)^(1/a) = 100000^(1/a). The index that puts it at the
  // largest amount of money an economy takes, 1e10, is
  // ln 100000 / ln(1e10 / e^16).
  Economy economy;
  economy.skills.types = 100000;
  economy.skills.quantiles = SkillQuantiles::Exact;
  economy.skills.logMean = 16.0;
  economy.skills.paretoFrom = 0.5;
  economy.skills.joinWidth = 0.0;
  const double limit = std::log(100000.0) / std::log(kMaxMoneyAmount / std::exp(16.0));
  economy.skills.paretoTailIndex = limit * (1.0 - 1e-9);
  const std::optional<EconomyError> refused = economy.validate();
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->key, "skills.pareto_tail_index");
  EXPECT_NE(refused->message.find("makes the top skill of 100000 types about"), std::string::npos)
      << refused->message;
  economy.skills.paretoTailIndex = limit * (1.0 + 1e-9);
  ASSERT_FALSE(economy.validate().has_value()) << economy.validate()->message;
  // And the skills it accepts keep within the limit, the top one just below it.
  SkillTable n = perType(100000);
  CdfTable cdf;
  ASSERT_NE(skillLevels(economy, n, cdf).status, SolveStatus::Failed);
  EXPECT_LE(n[100000], kMaxMoneyAmount);
  EXPECT_GT(n[100000], kMaxMoneyAmount * (1.0 - 1e-6));
}

}  // namespace
}  // namespace optimal_tax
