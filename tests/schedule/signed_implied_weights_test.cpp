// Signed implied weights against what the continuum says of a flat tax
// under no-income-effect preferences, u = c - l^(1+1/e)/(1+1/e), on
// log-normal skills: inverting the optimal-rate formula gives the marginal
// weights
//     g(n) = 1 - (e / (1 + e)) (t / (1 - t)) (ln n - mu) / sigma^2,
// which fall below zero above ln n - mu = sigma^2 (1 + e) (1 - t) / (e t):
// there the flat rate lies beyond the top of the revenue curve of the
// types above.
#include "schedule/signed_implied_weights.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "distributions/normal_probability.hpp"
#include "distributions/normal_quantile.hpp"
#include "pipeline/model_run.hpp"
#include "schedule/schedule_outcome.hpp"
#include "support/schedule_options.hpp"

namespace optimal_tax {
namespace {

constexpr double kElasticity = 0.5;
constexpr double kLogSd = 0.5;

Economy noIncomeEffectEconomy(int types) {
  Economy e;
  e.skills.types = types;
  e.skills.quantiles = SkillQuantiles::Exact;
  e.skills.logSd = kLogSd;
  e.preferences.form = PreferenceForm::NoIncomeEffect;
  e.preferences.consumptionCurvature = 0.0;
  e.preferences.labourElasticity = kElasticity;
  e.preferences.maxHours = 100.0;
  return e;
}

struct FlatRun {
  std::unique_ptr<ModelRun> run;
  ScheduleOutcome outcome;
  SignedWeights weights;
};

FlatRun flatRun(int types, double rate) {
  FlatRun f{std::make_unique<ModelRun>(noIncomeEffectEconomy(types), false), {}, {}};
  EXPECT_EQ(computeModel(*f.run), RunStatus::Completed);
  f.outcome = evaluateSchedule(testing::brackets({0.0}, {rate}, 0.1), f.run->n, f.run->model,
                               f.run->economy.requiredRevenue());
  EXPECT_TRUE(f.outcome.evaluated()) << f.outcome.failure;
  f.weights = signedImpliedWeights(f.outcome.allocation, f.run->n, f.run->model);
  EXPECT_TRUE(f.weights.computed());
  return f;
}

double continuumWeight(double rate, double probability) {
  const double logSkill = kLogSd * normalQuantile(probability);
  return 1.0 -
         (kElasticity / (1.0 + kElasticity)) * (rate / (1.0 - rate)) * logSkill / (kLogSd * kLogSd);
}

TEST(SignedImpliedWeights, AFlatTaxsWeightsMeetTheirContinuumValueAndMeanOne) {
  const int types = 4000;
  for (const double rate : {0.25, 0.5}) {
    const FlatRun f = flatRun(types, rate);
    // Without income effects a unit of anyone's consumption is a unit of
    // revenue to the budget's multiplier: the weights average exactly 1.
    double sum = 0.0;
    for (TypeIndex i = 1; i <= types; ++i) {
      sum += f.weights.marginal[i];
      EXPECT_EQ(f.weights.marginal[i], f.weights.utility[i]) << "u_c is 1";
    }
    EXPECT_NEAR(sum / types, 1.0, 1e-9) << "rate " << rate;
    for (const int percent : {5, 25, 50, 75, 95}) {
      const TypeIndex i = types * percent / 100;
      const double probability = (i - 0.5) / types;
      EXPECT_NEAR(f.weights.marginal[i], continuumWeight(rate, probability), 2e-5)
          << "rate " << rate << ", p" << percent;
    }
  }
}

TEST(SignedImpliedWeights, TurnNegativeWhereTheRatePassesTheTopOfItsRevenueCurve) {
  const int types = 20000;
  const double rate = 0.5;
  const FlatRun f = flatRun(types, rate);
  // Where the continuum weight crosses zero, in F.
  const double pull = (kElasticity / (1.0 + kElasticity)) * (rate / (1.0 - rate));
  const double crossing = normalProbabilityBelow(kLogSd * kLogSd / pull, 0.0, kLogSd);
  ASSERT_GT(crossing, 0.9);
  ASSERT_LT(crossing, 0.99);
  int changes = 0;
  double changesAt = 0.0;
  for (TypeIndex i = 2; i <= types - 1; ++i) {
    if ((f.weights.marginal[i - 1] >= 0.0) != (f.weights.marginal[i] >= 0.0)) {
      ++changes;
      changesAt = (i - 1.0) / types;
    }
  }
  EXPECT_EQ(changes, 1);
  EXPECT_NEAR(changesAt, crossing, 1e-4);
  EXPECT_LT(f.weights.marginal[types - 1], 0.0);
}

TEST(SignedImpliedWeights, NotGivenWithAParticipationMargin) {
  Economy e = noIncomeEffectEconomy(50);
  e.participation.costs = ParticipationCosts::Logistic;
  const auto run = std::make_unique<ModelRun>(e, false);
  ASSERT_EQ(computeModel(*run), RunStatus::Completed);
  const ScheduleOutcome outcome = evaluateSchedule(testing::brackets({0.0}, {0.3}, 0.1), run->n,
                                                   run->model, e.requiredRevenue());
  ASSERT_TRUE(outcome.evaluated()) << outcome.failure;
  EXPECT_EQ(signedImpliedWeights(outcome.allocation, run->n, run->model).status,
            SignedWeightsStatus::ParticipationMargin);
}

}  // namespace
}  // namespace optimal_tax
