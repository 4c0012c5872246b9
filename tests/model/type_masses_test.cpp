// Population masses and welfare weights: equal weights change nothing,
// unequal ones are scaled to sum to N and enter every sum; maximin takes
// the least utility whatever the masses.
#include "model/type_masses.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model/consumption_equivalent.hpp"
#include "model/economy_keys.hpp"
#include "model/model.hpp"
#include "model/schedule_measures.hpp"
#include "model/welfare_criterion.hpp"

namespace optimal_tax {
namespace {

Economy levelsEconomy(std::vector<double> levels, std::vector<double> weights) {
  Economy economy;
  economy.skills.levels = std::move(levels);
  economy.skills.weights = std::move(weights);
  return economy;
}

TEST(TypeMasses, EqualWeightsLeaveEveryMassAtExactlyOne) {
  // Weights whose sum is not exact in binary (0.1 three times) must not
  // turn into masses of 0.9999999999999999: equal weights are no weights.
  for (const std::vector<double>& weights :
       {std::vector<double>{}, std::vector<double>{0.1, 0.1, 0.1}, std::vector<double>{7, 7, 7}}) {
    const Economy economy = levelsEconomy({0.5, 1.0, 2.0}, weights);
    EXPECT_TRUE(typeMasses(economy).empty());
    EXPECT_TRUE(welfareWeights(economy).empty());
    EXPECT_EQ(weightTotal(welfareWeights(economy), 3), 3.0);
  }
  EXPECT_TRUE(typeMasses(Economy::builtIn()).empty());
}

TEST(TypeMasses, UnequalWeightsAreScaledToSumToTheNumberOfTypes) {
  const Economy economy = levelsEconomy({0.5, 1.0, 2.0, 4.0}, {3, 2, 2, 1});
  const PerType masses = typeMasses(economy);
  ASSERT_EQ(masses.size(), 5u);
  EXPECT_DOUBLE_EQ(masses[1], 1.5);
  EXPECT_DOUBLE_EQ(masses[2], 1.0);
  EXPECT_DOUBLE_EQ(masses[4], 0.5);
  EXPECT_DOUBLE_EQ(weightTotal(masses, 4), 4.0);
}

TEST(TypeMasses, GradedTypesWeighTheirBands) {
  Economy economy;
  economy.skills.types = 500;
  economy.skills.quantiles = SkillQuantiles::Exact;
  economy.skills.spacing = SkillSpacing::Graded;
  ASSERT_FALSE(economy.validate()) << economy.validate()->message;
  const PerType masses = typeMasses(economy);
  ASSERT_EQ(masses.size(), 501u);
  double sum = 0.0;
  for (TypeIndex i = 1; i <= 500; ++i) {
    sum += masses[static_cast<std::size_t>(i)];
  }
  EXPECT_NEAR(sum, 500.0, 1e-9);
  // The top and bottom types stand for a millionth of the population.
  EXPECT_NEAR(masses[500], 500.0 * 1e-6, 1e-18);
  EXPECT_NEAR(masses[1], 500.0 * 1e-6, 1e-18);
  // Graded bands need the exact quantiles; a skill file or levels do not
  // read the key at all.
  economy.skills.quantiles = SkillQuantiles::Tabulated;
  const std::optional<EconomyError> error = economy.validate();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->key, "skills.spacing");
}

TEST(TypeMasses, TheWeightedCriterionMultipliesMassBySocialWeight) {
  Economy economy = levelsEconomy({0.5, 1.0, 2.0}, {2, 1, 1});
  economy.welfare.criterion = WelfareCriterion::Weighted;
  economy.welfare.weights = {1.0, 0.5, 0.0};
  const PerType weights = welfareWeights(economy);
  ASSERT_EQ(weights.size(), 4u);
  // Mass 1.5 at weight 1 and mass 0.75 at weight 0.5, scaled to sum to the
  // three types' total mass: 1.5 : 0.375 as 2.4 : 0.6.
  EXPECT_DOUBLE_EQ(weights[1], 2.4);
  EXPECT_DOUBLE_EQ(weights[2], 0.6);
  EXPECT_EQ(weights[3], 0.0);
  EXPECT_DOUBLE_EQ(weightTotal(weights, 3), 3.0);
  // Scaled social weights are the same criterion.
  economy.welfare.weights = {1e-300, 0.5e-300, 0.0};
  const PerType scaled = welfareWeights(economy);
  EXPECT_DOUBLE_EQ(scaled[1], 2.4);
  EXPECT_DOUBLE_EQ(scaled[2], 0.6);
}

TEST(TypeMasses, AWeightsRuleGivesWeightsForAnyNumberOfTypes) {
  // Skill-power: lambda = n^p, here p = -1 over skills 0.5, 1, 2 of masses
  // 2, 1, 1: m lambda = 4, 1, 0.5, scaled to sum to 3.
  Economy economy = levelsEconomy({0.5, 1.0, 2.0}, {2, 1, 1});
  economy.welfare.criterion = WelfareCriterion::Weighted;
  economy.welfare.weightsRule = WeightsRule::SkillPower;
  economy.welfare.weightsPower = -1.0;
  ASSERT_FALSE(economy.validate().has_value());
  const SkillTable n = {0.0, 0.5, 1.0, 2.0};
  const PerType power = welfareWeights(economy, n);
  ASSERT_EQ(power.size(), 4u);
  EXPECT_DOUBLE_EQ(power[1], 3.0 * 4.0 / 5.5);
  EXPECT_DOUBLE_EQ(power[2], 3.0 * 1.0 / 5.5);
  EXPECT_DOUBLE_EQ(power[3], 3.0 * 0.5 / 5.5);
  // Before the skills are known the masses hold the place, sized alike.
  const PerType placeholder = welfareWeights(economy);
  ASSERT_EQ(placeholder.size(), 4u);
  EXPECT_DOUBLE_EQ(placeholder[1], 1.5);
  Model model(economy);
  model.useSkills(economy, n);
  EXPECT_EQ(model.welfareWeights, power);

  // Rank: lambda falls linearly with the population rank of each type's
  // midpoint, 2 (1 - r): equal masses of 4 types sit at 1/8, 3/8, 5/8, 7/8.
  Economy ranked;
  ranked.skills.types = 4;
  ranked.welfare.criterion = WelfareCriterion::Weighted;
  ranked.welfare.weightsRule = WeightsRule::Rank;
  const std::vector<double> lambda = socialWeights(ranked, {});
  EXPECT_EQ(lambda, (std::vector<double>{1.75, 1.25, 0.75, 0.25}));
  const PerType rank = welfareWeights(ranked);
  EXPECT_EQ(rank[1], 1.75);  // averaging 1 already: kept as given
  EXPECT_EQ(weightTotal(rank, 4), 4.0);
  // A list beside a rule is refused, and the power belongs to its rule.
  ranked.welfare.weights = {1, 1, 1, 1};
  EXPECT_EQ(findEconomyKey("welfare.weights")->notRead(ranked).rfind("cannot be given", 0), 0u);
  EXPECT_NE(findEconomyKey("welfare.weights_power")->notRead(ranked), "");
}

TEST(TypeMasses, WelfareAndRevenueCountEachTypeByItsMass) {
  // Two types, the first three times as common: welfare and revenue are
  // 1.5 u1 + 0.5 u2 and 1.5 (z1 - c1) + 0.5 (z2 - c2).
  const Economy economy = levelsEconomy({1.0, 2.0}, {3, 1});
  Allocation x(2);
  x.c = {0.0, 0.4, 0.9};
  x.z = {0.0, 0.3, 1.2};
  const SkillTable n = {0.0, 1.0, 2.0};
  const Model model(economy);
  const double u1 = bundleUtility(0.4, 0.3, 1.0, *model.preferences);
  const double u2 = bundleUtility(0.9, 1.2, 2.0, *model.preferences);
  EXPECT_DOUBLE_EQ(totalWelfare(x, n, model), 1.5 * u1 + 0.5 * u2);
  EXPECT_EQ(totalRevenue(x, typeMasses(economy)), 1.5 * (0.3 - 0.4) + 0.5 * (1.2 - 0.9));
  EXPECT_DOUBLE_EQ(totalIncome(x, typeMasses(economy)), 1.5 * 0.3 + 0.5 * 1.2);

  Economy maximin = economy;
  maximin.welfare.criterion = WelfareCriterion::Maximin;
  EXPECT_EQ(totalWelfare(x, n, Model(maximin)), std::min(u1, u2)) << "masses do not enter maximin";
}

TEST(WelfareSum, MaximinKeepsTheLeastUtilityAndNeverLosesANaN) {
  const auto maximin = makeSocialWelfare({WelfareCriterion::Maximin, 1.0, {}});
  const PerType none;
  WelfareSum sum(*maximin, none);
  for (double u : {-1.0, -3.0, 2.0}) {
    sum.add(1, u);
  }
  EXPECT_EQ(sum.value(), -3.0);
  sum.add(4, std::numeric_limits<double>::quiet_NaN());
  sum.add(5, -10.0);
  EXPECT_TRUE(std::isnan(sum.value()));
}

TEST(WelfareSum, ATypeOfNoSocialWeightAddsNothingEvenWhenItsBundleIsInfeasible) {
  const auto weighted = makeSocialWelfare({WelfareCriterion::Weighted, 1.0, {1.0, 0.0}});
  const PerType weights = {0.0, 2.0, 0.0};
  WelfareSum sum(*weighted, weights);
  sum.add(1, -1.25);
  sum.add(2, -std::numeric_limits<double>::infinity());
  EXPECT_EQ(sum.value(), -2.5);
}

TEST(ConsumptionEquivalent, ClosedFormsOfTheNewCriteriaUndoAUniformRise) {
  // Every consumption 3 % higher raises every ln c by ln 1.03: maximin's
  // least utility by that, a weighted sum by that times the weights' sum.
  const double rise = std::log(1.03);
  const auto maximin = makeSocialWelfare({WelfareCriterion::Maximin, 1.0, {}});
  EXPECT_NEAR(*closedFormConsumptionEquivalent(-2.0 + rise, -2.0, 7.0, *maximin), 0.03, 1e-15);
  const auto weighted = makeSocialWelfare({WelfareCriterion::Weighted, 1.0, {2.0, 0.5}});
  EXPECT_NEAR(*closedFormConsumptionEquivalent(-5.0 + 2.5 * rise, -5.0, 2.5, *weighted), 0.03,
              1e-14);
  EXPECT_FALSE(closedFormConsumptionEquivalent(-4.0, -5.0, 0.0, *weighted).has_value())
      << "no weight at all: nothing to compare";
}

}  // namespace
}  // namespace optimal_tax
