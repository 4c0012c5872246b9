/*
 * Checks the Economy settings and the social-welfare transform. The built-in economy must validate
 * and have a fixed shape, and each out-of-range setting must be refused under its own key. A
 * too-narrow skill grid must produce an error that suggests a start which then validates. The
 * tests also work out type counts, rate indices and revenue from the settings, and compare the
 * inequality-averse welfare values with hand-computed ones.
 */
#include "model/economy.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "model/constants.hpp"
#include "model/welfare_criterion.hpp"

namespace optimal_tax {
namespace {

TEST(Economy, TheBuiltInEconomyIsValidAndHasTheBuiltInShape) {
  const Economy economy = Economy::builtIn();
  EXPECT_FALSE(economy.validate().has_value());
  EXPECT_EQ(economy.typeCount(), 100);
  EXPECT_EQ(economy.rateCount(), 31);
  EXPECT_EQ(economy.firstRateIndex(), 10);
  for (int row = 0; row < 31; ++row) {
    // Exact equality means each rate is an integer index times the step: row 0 is 0.10, and row 30
    // is 40 * 0.01.
    EXPECT_EQ(economy.rateAt(row), static_cast<double>(10 + row) * 0.01) << "row " << row;
  }
  EXPECT_EQ(economy.reportedPairs(), 93);
  // The built-in economy needs no revenue, so the required total is zero for any type count.
  EXPECT_EQ(economy.requiredRevenue(), 0.0);
}

TEST(Economy, ValuesOutOfRangeAreRefusedNamingTheirKey) {
  // NaN and infinity are captured by value into the lambdas that need them.
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* why;
    // std::function lets capturing and non-capturing lambdas share one array element type.
    std::function<void(Economy&)> change;
    const char* key;
  };
  const Case cases[] = {
      {"one type", [](Economy& e) { e.skills.types = 1; }, "skills.types"},
      {"too many types", [](Economy& e) { e.skills.types = 1000001; }, "skills.types"},
      {"zero spread", [](Economy& e) { e.skills.logSd = 0.0; }, "skills.log_sd"},
      {"NaN spread", [nan](Economy& e) { e.skills.logSd = nan; }, "skills.log_sd"},
      {"grid start above the mean", [](Economy& e) { e.skills.gridStart = 0.5; },
       "skills.grid_start"},
      {"grid leaving 1.4 % below it", [](Economy& e) { e.skills.gridStart = -0.85; },
       "skills.grid_start"},
      {"zero grid step", [](Economy& e) { e.skills.gridStep = 0.0; }, "skills.grid_step"},
      {"a grid of 100 million points", [](Economy& e) { e.skills.gridStep = 1e-8; },
       "skills.grid_step"},
      {"levels not increasing",
       [](Economy& e) {
         // A repeated level is refused, so levels must rise strictly.
         e.skills.levels = {1.0, 2.0, 2.0};
       },
       "skills.levels"},
      {"a zero level",
       [](Economy& e) {
         e.skills.levels = {0.0, 1.0};
       },
       "skills.levels"},
      {"one level", [](Economy& e) { e.skills.levels = {1.0}; }, "skills.levels"},
      {"a denormal level no solve can handle",
       [](Economy& e) {
         // 5e-324 is the smallest positive denormal double, which is nonzero but still refused.
         e.skills.levels = {5e-324, 1.0};
       },
       "skills.levels"},
      {"skills of 2000 types spread beyond 1e6",
       [](Economy& e) {
         // Two fields change here, but the refusal is expected under skills.log_sd, not
         // skills.types.
         e.skills.types = 2000;
         e.skills.logSd = 5.0;
       },
       "skills.log_sd"},
      {"no weight on leisure", [](Economy& e) { e.preferences.leisureWeight = 0.0; },
       "preferences.leisure_weight"},
      {"all the day's hours", [](Economy& e) { e.preferences.maxHours = 1.0; },
       "preferences.max_hours"},
      {"no consumption floor", [](Economy& e) { e.preferences.minConsumption = 0.0; },
       "preferences.min_consumption"},
      {"zero aversion",
       [](Economy& e) {
         // Zero aversion is refused only once the inequality-averse criterion is chosen.
         e.welfare.criterion = WelfareCriterion::InequalityAverse;
         e.welfare.aversion = 0.0;
       },
       "welfare.aversion"},
      {"negative revenue", [](Economy& e) { e.government.revenuePerType = -0.1; },
       "government.revenue_per_type"},
      {"infinite revenue", [inf](Economy& e) { e.government.revenuePerType = inf; },
       "government.revenue_per_type"},
      {"rates that run backwards", [](Economy& e) { e.flatTax.rateTo = 0.05; }, "flat_tax.rate_to"},
      {"a rate of 100 %", [](Economy& e) { e.flatTax.rateTo = 1.0; }, "flat_tax.rate_to"},
      {"a negative rate", [](Economy& e) { e.flatTax.rateFrom = -0.1; }, "flat_tax.rate_from"},
      {"zero rate step", [](Economy& e) { e.flatTax.rateStep = 0.0; }, "flat_tax.rate_step"},
      {"a million rates", [](Economy& e) { e.flatTax.rateStep = 1e-7; }, "flat_tax.rate_step"},
      {"smallest step above the first", [](Economy& e) { e.refinement.minStep = 0.01; },
       "refinement.min_step"},
      {"no balance at all", [](Economy& e) { e.refinement.balanceLimit = 0; },
       "refinement.balance_limit"},
      {"no passes", [](Economy& e) { e.refinement.maxPasses = 0; }, "refinement.max_passes"},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh default Economy, so earlier changes cannot carry over.
    Economy economy;
    c.change(economy);
    const auto error = economy.validate();
    ASSERT_TRUE(error.has_value()) << c.why;
    // The message is printed next to the case so a wrong key shows what validate objected to.
    EXPECT_EQ(error->key, c.key) << c.why << ": " << error->message;
    EXPECT_FALSE(error->message.empty()) << c.why;
  }
}

TEST(Economy, AGridThatLeavesTooMuchOutSaysWhichStartWouldDo) {
  Economy economy;
  economy.skills.logSd = 0.8;
  const auto error = economy.validate();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->key, "skills.grid_start");
  EXPECT_NE(error->message.find("a grid_start of -2.48 or lower would do"), std::string::npos)
      << error->message;
  // Setting the start the message suggests must make the economy pass.
  economy.skills.gridStart = -2.48;
  EXPECT_FALSE(economy.validate().has_value());
}

TEST(Economy, LevelsDecideTheTypeCountAndTheRateGridRoundsToWholeSteps) {
  Economy economy;
  // Three levels give three types, whatever skills.types says.
  economy.skills.levels = {0.5, 1.0, 2.0};
  EXPECT_EQ(economy.typeCount(), 3);
  EXPECT_EQ(economy.reportedPairs(), 2) << "every pair of a small economy";
  economy.flatTax = FlatTaxOptions{0.149, 0.351, 0.05};
  // The first index is the ceiling of 0.149 / 0.05 = 2.98, which is 3. The last is the floor of
  // 0.351 / 0.05 = 7.02, which is 7. That gives indices 3 to 7, or five rates.
  EXPECT_EQ(economy.firstRateIndex(), 3);
  EXPECT_EQ(economy.rateCount(), 5);
  // Row 4 is index 3 + 4 = 7, and its rate is that index times the step.
  EXPECT_EQ(economy.rateAt(4), 7 * 0.05);
  economy.government.revenuePerType = 0.25;
  // The required revenue is 0.25 per type times 3 types.
  EXPECT_EQ(economy.requiredRevenue(), 0.75);
}

TEST(WelfareCriterion, WeighsTheWorseOffMoreUnderAversion) {
  const auto utilitarian = makeSocialWelfare(WelfareOptions{});
  const auto averse = makeSocialWelfare({WelfareCriterion::InequalityAverse, 2.0, {}});
  EXPECT_EQ(utilitarian->value(-1.25), -1.25);
  // The averse value is -exp(-a u) / a. Here that is -exp(-2 * -1.25) / 2.
  EXPECT_EQ(averse->value(-1.25), -std::exp(2.5) / 2.0);
  EXPECT_EQ(averse->value(kInfeasible), kInfeasible) << "impossible stays impossible";
  // A transfer of utility from a better-off to a worse-off type raises the
  // averse sum but leaves the utilitarian one unchanged.
  const double before = averse->value(-2.0) + averse->value(-0.5);
  // Before the transfer the sum is -(e^4 + e^1) / 2 ≈ -28.66. After it the sum is -(e^3 + e^2) / 2
  // ≈ -13.74. The utilitarian sum is -2.5 both times.
  const double after = averse->value(-1.5) + averse->value(-1.0);
  EXPECT_GT(after, before);
  // As aversion vanishes the ranking approaches the utilitarian one:
  // -exp(-eps u) / eps = -1/eps + u + O(eps).
  const auto slight = makeSocialWelfare({WelfareCriterion::InequalityAverse, 1e-6, {}});
  // Adding 1e6 removes the -1/eps term. What remains is eps u² / 2 ≈ 2.5e-7, which is well inside
  // 1e-5.
  EXPECT_NEAR(slight->value(-0.7) + 1e6, -0.7, 1e-5);
}

}  // namespace
}  // namespace optimal_tax
