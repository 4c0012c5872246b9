// The cost of working set to meet a share working under the schedule in
// force: met to the last places where the share can be met, refused with
// the shares that can be where it cannot.
#include "sweep/employment_target.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "model/participation_measures.hpp"
#include "pipeline/model_run.hpp"
#include "schedule/schedule_outcome.hpp"

namespace optimal_tax {
namespace {

Economy participationEconomy(double target, double costScale) {
  Economy e;
  e.skills.types = 60;
  e.skills.quantiles = SkillQuantiles::Exact;
  e.skills.logSd = 0.5;
  e.preferences.form = PreferenceForm::Isoelastic;
  e.preferences.consumptionCurvature = 0.5;
  e.preferences.labourElasticity = 0.25;
  e.preferences.maxHours = 1.5;
  e.welfare.criterion = WelfareCriterion::Utilitarian;
  e.participation.costs = ParticipationCosts::Logistic;
  e.participation.costScale = costScale;
  e.participation.targetEmployment = target;
  e.schedule.form = ScheduleForm::Brackets;
  e.schedule.name = "in-force";
  e.schedule.thresholds = {0.0, 0.5};
  e.schedule.rates = {0.25, 0.4};
  e.schedule.grant = 0.1;
  e.schedule.balance = ScheduleBalance::Grant;
  return e;
}

// The share working under the economy's schedule, as the report's run of
// it evaluates it.
double shareWorking(const Economy& economy) {
  const auto run = std::make_unique<ModelRun>(economy, false);
  EXPECT_EQ(computeModel(*run), RunStatus::Completed);
  const ScheduleOutcome outcome =
      evaluateSchedule(run->economy.schedule, run->n, run->model, run->economy.requiredRevenue());
  EXPECT_TRUE(outcome.evaluated()) << outcome.failure;
  return 1.0 - shareNotWorking(outcome.shares, run->model);
}

TEST(EmploymentTarget, TheCostOfWorkingMeetsTheShareToTheLastPlaces) {
  for (const double target : {0.3, 0.81, 0.97}) {
    Economy economy = participationEconomy(target, 0.05);
    ASSERT_FALSE(economy.validate().has_value());
    ASSERT_EQ(meetEmploymentTarget(economy), "") << target;
    const EmploymentCalibration& set = economy.participation.employment;
    EXPECT_TRUE(set.met);
    EXPECT_EQ(set.costMean, economy.participation.costMean);
    EXPECT_EQ(set.schedule, "in-force");
    EXPECT_NEAR(shareWorking(economy), target, 1e-6) << target;
    EXPECT_NEAR(set.shareWorking, target, 1e-9) << target;
  }
}

TEST(EmploymentTarget, AShareNoCostReachesIsRefusedWithTheSharesThatCanBe) {
  // Costs spread over hundreds of units of utility: cost_mean within its
  // range moves the share only between about 0.12 and 0.88.
  for (const double target : {0.95, 0.05, 1.0}) {
    Economy economy = participationEconomy(target, 500.0);
    const double before = economy.participation.costMean;
    const std::string why = meetEmploymentTarget(economy);
    EXPECT_NE(why.find("cannot be met"), std::string::npos) << why;
    EXPECT_NE(why.find("runs from"), std::string::npos) << why;
    EXPECT_EQ(economy.participation.costMean, before) << "left as given";
    EXPECT_FALSE(economy.participation.employment.met);
  }
  Economy none = participationEconomy(0.0, 0.05);
  EXPECT_EQ(meetEmploymentTarget(none), "");
  EXPECT_FALSE(none.participation.employment.met) << "no target, nothing set";
}

}  // namespace
}  // namespace optimal_tax
