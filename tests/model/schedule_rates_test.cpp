// The rates of a schedule type by type, and welfare as consumption
// equivalents: closed forms against hand computations and against the
// root of the defining equation.
#include "model/schedule_rates.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "model/consumption_equivalent.hpp"
#include "model/schedule_measures.hpp"
#include "model/type_masses.hpp"
#include "support/built_in_run.hpp"

namespace optimal_tax {
namespace {

TEST(ScheduleRates, TheWedgeIsOneMinusTheMarginalRateOfSubstitution) {
  // u = ln c + beta ln(1 - z/n): u_c = 1/c, u_z = -beta / (n - z); at c = 0.6,
  // z = 0.5, n = 1.5, beta = 1.2 the MRS is 1.2 * 0.6 / 1.0 = 0.72, the
  // wedge 0.28.
  PreferenceOptions options;
  options.leisureWeight = 1.2;
  const auto form = makePreferences(options);
  const Preferences& preferences = *form;
  EXPECT_NEAR(*marginalWedge(0.6, 0.5, 1.5, preferences), 0.28, 1e-15);
  // Against a finite difference of the indifference curve: the consumption
  // that keeps utility as income rises by dz.
  const double dz = 1e-6;
  const double u = std::log(0.6) + 1.2 * std::log(1.0 - 0.5 / 1.5);
  const double c2 = std::exp(u - 1.2 * std::log(1.0 - (0.5 + dz) / 1.5));
  EXPECT_NEAR(*marginalWedge(0.6, 0.5, 1.5, preferences), 1.0 - (c2 - 0.6) / dz, 1e-6);
  EXPECT_FALSE(marginalWedge(0.6, 1.5, 1.5, preferences).has_value()) << "a whole day's work";
  EXPECT_NEAR(*averageRate(0.6, 0.5, 1.5), -0.2, 1e-15);
  EXPECT_FALSE(averageRate(0.6, 0.0, 1.5).has_value());
}

TEST(ScheduleRates, ATypeThatDoesNotWorkHasNoRate) {
  // Hours z / n of at most a millionth are no work, whatever the skill: a
  // solver leaves the types it bunches at zero income there, where the
  // average rate is tax over nothing (-1e10 % and worse) and the wedge is a
  // corner's, not a margin's.
  struct Case {
    const char* why;
    double income;
    double skill;
    bool works;
  };
  const Case cases[] = {
      {"no income", 0.0, 1.0, false},
      {"a rounding error above zero", 2.5e-11, 0.3, false},
      {"exactly a millionth of the time", 1e-6, 1.0, false},
      {"a hundred-thousandth of the time", 1e-5, 1.0, true},
      {"a small income at a small skill is work", 1e-7, 0.01, true},
      {"below zero", -1e-12, 1.0, false},
  };
  PreferenceOptions isoelastic;
  isoelastic.form = PreferenceForm::Isoelastic;
  isoelastic.maxHours = 100.0;
  PreferenceOptions noIncomeEffect = isoelastic;
  noIncomeEffect.form = PreferenceForm::NoIncomeEffect;
  for (const Case& c : cases) {
    EXPECT_EQ(worksNothing(c.income, c.skill), !c.works) << c.why;
    EXPECT_EQ(averageRate(0.3, c.income, c.skill).has_value(), c.works) << c.why;
    for (const PreferenceOptions& form : {PreferenceOptions{}, isoelastic, noIncomeEffect}) {
      EXPECT_EQ(marginalWedge(0.3, c.income, c.skill, *makePreferences(form)).has_value(), c.works)
          << c.why;
    }
  }
}

TEST(ScheduleRates, QuotedTypesAreTheCeilingOfTheirPercentile) {
  struct Case {
    int types;
    std::vector<TypeIndex> expected;
  };
  const Case cases[] = {
      {100, {10, 25, 50, 75, 90, 99, 100}},
      {2, {1, 1, 1, 2, 2, 2, 2}},
      {1001, {101, 251, 501, 751, 901, 991, 1001}},
      {1000000, {100000, 250000, 500000, 750000, 900000, 990000, 1000000}},
  };
  for (const Case& c : cases) {
    std::vector<TypeIndex> types;
    for (const QuotedType& quoted : quotedTypes(c.types, {})) {
      types.push_back(quoted.type);
    }
    EXPECT_EQ(types, c.expected) << c.types;
  }
}

TEST(ScheduleRates, PercentilesOfTypesOfUnequalMassAreThoseOfThePopulation) {
  // Weights 3, 1, 1, 1, 1, 1: the lowest type is three eighths of the
  // population, so it is the 10th and the 25th percentile, the median is
  // type 2 (cumulative mass 3 of 6 reaches half exactly) and the 75th
  // percentile type 4 (4.5 of 6) - not types 1, 2, 3 and 5 by their index.
  Economy economy;
  economy.skills.levels = {0.5, 0.7, 0.9, 1.1, 1.3, 1.5};
  economy.skills.weights = {3, 1, 1, 1, 1, 1};
  const PerType masses = typeMasses(economy);
  std::vector<TypeIndex> types;
  for (const QuotedType& quoted : quotedTypes(6, masses)) {
    types.push_back(quoted.type);
  }
  EXPECT_EQ(types, (std::vector<TypeIndex>{1, 1, 2, 4, 6, 6, 6}));
  // Equal weights written out are equal masses: the index rule.
  economy.skills.weights = {2, 2, 2, 2, 2, 2};
  EXPECT_TRUE(typeMasses(economy).empty());
  for (int percent : {10, 25, 50, 75, 90, 99}) {
    EXPECT_EQ(typeAtPercentile(percent, 6, {}), (percent * 6 + 99) / 100) << percent;
  }
}

TEST(ConsumptionEquivalent, TheClosedFormsSolveTheDefiningEquation) {
  const ModelRun& run = testing::builtInRun();
  for (const WelfareOptions& criterion :
       {WelfareOptions{}, WelfareOptions{WelfareCriterion::InequalityAverse, 2.0, {}},
        WelfareOptions{WelfareCriterion::InequalityAverse, 0.3, {}}}) {
    Economy economy = run.economy;
    economy.welfare = criterion;
    const Model model(economy);
    const double flat = totalWelfare(run.start, run.n, model);
    const double refined = totalWelfare(run.allocation, run.n, model);
    for (const double target : {refined, flat, flat + 0.5 * std::fabs(flat) * 0.01}) {
      const std::optional<double> closed =
          closedFormConsumptionEquivalent(target, flat, 100, *model.criterion);
      const std::optional<double> root =
          consumptionEquivalentByRoot(target, run.start, run.n, model);
      ASSERT_TRUE(closed && root) << criterion.aversion;
      EXPECT_NEAR(*closed, *root, 1e-12 * (1.0 + std::fabs(*closed))) << criterion.aversion;
    }
    EXPECT_EQ(*closedFormConsumptionEquivalent(flat, flat, 100, *model.criterion), 0.0)
        << "no gain, no rise";
  }
  // By hand: the utilitarian sum rises by N ln(1 + delta).
  const auto utilitarian = makeSocialWelfare(WelfareOptions{});
  EXPECT_NEAR(
      *closedFormConsumptionEquivalent(-10.0 + 100 * std::log(1.01), -10.0, 100, *utilitarian),
      0.01, 1e-15);
  EXPECT_FALSE(closedFormConsumptionEquivalent(std::nan(""), -10.0, 100, *utilitarian).has_value());
}

}  // namespace
}  // namespace optimal_tax
