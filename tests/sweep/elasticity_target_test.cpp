// The form's parameter set to meet an elasticity of taxable income: the
// test's own finite differences of the worker's choice on its linearised
// budget give the target back, at a percentile and at an income, for
// log-leisure and isoelastic preferences; what cannot be met is refused.
#include "sweep/elasticity_target.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "model/economy_keys.hpp"
#include "pipeline/model_run.hpp"
#include "schedule/schedule_outcome.hpp"

namespace optimal_tax {
namespace {

Economy targetedEconomy(PreferenceForm form, double elasticity, const std::string& at) {
  Economy e;
  e.skills.types = 40;
  e.skills.quantiles = SkillQuantiles::Exact;
  e.preferences.form = form;
  e.preferences.maxHours = form == PreferenceForm::LogLeisure ? 0.99 : 2.0;
  e.preferences.targetElasticity = elasticity;
  e.preferences.targetAt = at;
  e.schedule.form = ScheduleForm::Brackets;
  e.schedule.name = "two";
  e.schedule.thresholds = {0.0, 0.6};
  e.schedule.rates = {0.2, 0.4};
  e.schedule.grant = 0.15;
  return e;
}

// d ln z / d ln (1 - t) of type i by central differences of its choice on
// the straight budget through its bundle under the schedule.
double finiteDifferenceElasticity(const Economy& economy, TypeIndex i) {
  const auto run = std::make_unique<ModelRun>(economy, false);
  EXPECT_EQ(computeModel(*run), RunStatus::Completed);
  const ScheduleOutcome outcome =
      evaluateSchedule(run->economy.schedule, run->n, run->model, run->economy.requiredRevenue());
  EXPECT_TRUE(outcome.evaluated());
  const double t = *outcome.marginalRate[static_cast<std::size_t>(i)];
  const double c = outcome.allocation.c[i];
  const double z = outcome.allocation.z[i];
  const double virtualIncome = c - (1.0 - t) * z;
  const double h = 1e-5;
  const Preferences& preferences = *run->model.preferences;
  const double up = preferences.chooseOnLinearBudget(t - h, virtualIncome, run->n[i]).income;
  const double down = preferences.chooseOnLinearBudget(t + h, virtualIncome, run->n[i]).income;
  EXPECT_NEAR(preferences.chooseOnLinearBudget(t, virtualIncome, run->n[i]).income, z, 1e-9 * z)
      << "the bundle is the type's choice on that budget";
  return (std::log(up) - std::log(down)) / (std::log(1.0 - t + h) - std::log(1.0 - t - h));
}

TEST(ElasticityTarget, TheWorkersOwnResponseGivesTheTargetBack) {
  struct Case {
    PreferenceForm form;
    double elasticity;
    std::string at;
    TypeIndex type;  // the type standing at that point
  };
  // Type 21 of 40 stands at probability 20.5 / 40.
  const Case cases[] = {
      {PreferenceForm::Isoelastic, 0.25, "p51.25", 21},
      {PreferenceForm::Isoelastic, 0.1, "p51.25", 21},
      {PreferenceForm::LogLeisure, 0.05, "p51.25", 21},
  };
  for (const Case& c : cases) {
    Economy economy = targetedEconomy(c.form, c.elasticity, c.at);
    ASSERT_FALSE(economy.validate().has_value()) << economy.validate()->message;
    ASSERT_EQ(meetElasticityTarget(economy), "") << c.at;
    const ElasticityCalibration& met = economy.preferences.elasticity;
    EXPECT_TRUE(met.met);
    EXPECT_NEAR(met.reached, c.elasticity, 1e-9);
    EXPECT_EQ(findEconomyKey(met.key)->number(economy), met.value);
    EXPECT_NEAR(finiteDifferenceElasticity(economy, c.type), c.elasticity, 1e-6)
        << met.key << " = " << met.value;
  }
}

TEST(ElasticityTarget, AtAnIncomeTheTypeEarningItMeetsIt) {
  // Met at the income type 21 earns, the parameter is the percentile's.
  Economy byPercentile = targetedEconomy(PreferenceForm::Isoelastic, 0.25, "p51.25");
  ASSERT_EQ(meetElasticityTarget(byPercentile), "");
  const auto run = std::make_unique<ModelRun>(byPercentile, false);
  ASSERT_EQ(computeModel(*run), RunStatus::Completed);
  const ScheduleOutcome outcome =
      evaluateSchedule(run->economy.schedule, run->n, run->model, run->economy.requiredRevenue());
  char income[64];
  std::snprintf(income, sizeof income, "%.17g", outcome.allocation.z[21] * run->moneyScale);
  Economy byIncome = targetedEconomy(PreferenceForm::Isoelastic, 0.25, income);
  ASSERT_EQ(meetElasticityTarget(byIncome), "");
  EXPECT_NEAR(byIncome.preferences.elasticity.value, byPercentile.preferences.elasticity.value,
              1e-6);
}

TEST(ElasticityTarget, WithoutAScheduleInForceTheBestFlatTaxIsTheBudget) {
  Economy economy = targetedEconomy(PreferenceForm::Isoelastic, 0.25, "p51.25");
  economy.schedule = ScheduleOptions{};
  ASSERT_FALSE(economy.validate().has_value()) << economy.validate()->message;
  ASSERT_EQ(meetElasticityTarget(economy), "");
  EXPECT_EQ(economy.preferences.elasticity.schedule, "") << "the best flat tax";
  // Type 21's response on the flat tax's own budget, by finite differences.
  const auto run = std::make_unique<ModelRun>(economy, false);
  ASSERT_EQ(computeModel(*run), RunStatus::Completed);
  const double t = run->flatTax.rate;
  const double h = 1e-5;
  const Preferences& preferences = *run->model.preferences;
  const double grant = run->flatTax.grant;
  const double up = preferences.chooseOnLinearBudget(t - h, grant, run->n[21]).income;
  const double down = preferences.chooseOnLinearBudget(t + h, grant, run->n[21]).income;
  const double e =
      (std::log(up) - std::log(down)) / (std::log(1.0 - t + h) - std::log(1.0 - t - h));
  EXPECT_NEAR(e, 0.25, 1e-6);
}

TEST(ElasticityTarget, WhatCannotBeMetIsRefusedSayingWhy) {
  Economy quasiLinear = targetedEconomy(PreferenceForm::NoIncomeEffect, 0.25, "p50");
  ASSERT_TRUE(quasiLinear.validate().has_value());
  EXPECT_NE(quasiLinear.validate()->message.find("is preferences.labour_elasticity itself"),
            std::string::npos);
  // Isoelastic hours of elasticity e = 0.5: with no curvature of
  // consumption (no income effect) the elasticity of taxable income is e,
  // and any curvature pulls it down; 0.9 is out of reach.
  Economy tooHigh = targetedEconomy(PreferenceForm::Isoelastic, 0.9, "p50");
  const std::string why = meetElasticityTarget(tooHigh);
  EXPECT_NE(why.find("cannot be met"), std::string::npos) << why;
  EXPECT_FALSE(tooHigh.preferences.elasticity.met);
  Economy badPoint = targetedEconomy(PreferenceForm::Isoelastic, 0.25, "p100");
  ASSERT_TRUE(badPoint.validate().has_value());
  EXPECT_EQ(badPoint.validate()->key, "preferences.target_at");
}

}  // namespace
}  // namespace optimal_tax
