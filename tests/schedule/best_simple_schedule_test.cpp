// The best schedule of a simple form against what the test finds itself:
// the flat rate against a fine grid of rates, two brackets against a dense
// grid of their parameters, the top rate of a Pareto tail against its
// closed form, a reform that harms nobody checked type by type, and more
// brackets never doing worse than fewer.
#include "schedule/best_simple_schedule.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "model/participation_measures.hpp"
#include "pipeline/model_run.hpp"
#include "schedule/halton_points.hpp"
#include "schedule/schedule_outcome.hpp"
#include "schedule/simplex_search.hpp"
#include "support/schedule_options.hpp"

namespace optimal_tax {
namespace {

Economy exactEconomy(int types) {
  Economy e = Economy::builtIn();
  e.skills.types = types;
  e.skills.quantiles = SkillQuantiles::Exact;
  return e;
}

struct Solved {
  std::unique_ptr<ModelRun> run;
  BestScheduleProblem problem;
};

Solved solvedRun(const Economy& economy) {
  Solved s{std::make_unique<ModelRun>(economy, false), {}};
  EXPECT_EQ(computeModel(*s.run), RunStatus::Completed);
  s.problem.n = &s.run->n;
  s.problem.model = &s.run->model;
  s.problem.requiredRevenue = s.run->economy.requiredRevenue();
  s.problem.limits = s.run->economy.reform;
  s.problem.referenceIncomes = s.run->start.z;
  s.problem.flatRate = s.run->flatTax.rate;
  return s;
}

SimpleForm form(const std::string& text) {
  std::string error;
  const std::optional<SimpleForm> f = parseSimpleForm(text, error);
  EXPECT_TRUE(f) << error;
  return *f;
}

// Welfare of a schedule with its grant balanced, or none.
std::optional<double> balancedWelfare(ScheduleOptions s, const Solved& solved) {
  s.balance = ScheduleBalance::Grant;
  const ScheduleOutcome o =
      evaluateSchedule(s, solved.run->n, solved.run->model, solved.problem.requiredRevenue);
  if (!o.evaluated()) {
    return std::nullopt;
  }
  return welfareOf(o.allocation, o.grant, solved.run->n, solved.run->model);
}

ScheduleOptions bracketsOf(std::vector<double> thresholds, std::vector<double> rates) {
  return testing::brackets(std::move(thresholds), std::move(rates), 0.0);
}

TEST(BestSimpleSchedule, TwoBracketsBeatEveryPointOfADenseGrid) {
  const Solved s = solvedRun(exactEconomy(20));
  const BestSchedule best = findBestSchedules({form("brackets:2")}, s.problem).front();
  ASSERT_EQ(best.status, BestScheduleStatus::Found) << best.failure;
  double top = 0.0;
  for (TypeIndex i = 1; i <= 20; ++i) {
    top = std::max(top, s.run->start.z[i]);
  }
  double gridBest = -1e300;
  for (int a = 0; a <= 40; ++a) {
    for (int b = 0; b <= 40; ++b) {
      for (int k = 1; k <= 80; ++k) {
        const ScheduleOptions o = bracketsOf({0.0, 1.25 * top * k / 80}, {a / 40.0, b / 40.0});
        if (const auto w = balancedWelfare(o, s); w && *w > gridBest) {
          gridBest = *w;
        }
      }
    }
  }
  EXPECT_LE(gridBest, best.welfare + 1e-9);
}

TEST(BestSimpleSchedule, FlatRateMatchesAFineGridOfRates) {
  const Solved s = solvedRun(exactEconomy(50));
  const BestSchedule best = findBestSchedules({form("flat")}, s.problem).front();
  ASSERT_EQ(best.status, BestScheduleStatus::Found) << best.failure;
  ASSERT_EQ(best.schedule.rates.size(), 1u);
  double gridRate = 0.0;
  double gridWelfare = -1e300;
  for (int k = 0; k <= 10000; ++k) {
    const double t = k * 1e-4;
    if (const auto w = balancedWelfare(bracketsOf({0.0}, {t}), s); w && *w > gridWelfare) {
      gridWelfare = *w;
      gridRate = t;
    }
  }
  EXPECT_NEAR(best.schedule.rates[0], gridRate, 1e-4);
  EXPECT_GE(best.welfare, gridWelfare - 1e-12);
  // The report's benchmark, on its grid of 0.01, does no better either.
  EXPECT_GE(best.welfare, s.run->flatTax.welfare - 1e-12);
  // Its grant balances the budget.
  EXPECT_NEAR(scheduleRevenue(best.outcome, s.run->n, s.run->model), 0.0, 1e-9);
}

// No income effect, u = c - l^(1+1/e)/(1+1/e), skills Pareto of index alpha
// from near the bottom, maximin (no weight at the top): incomes in the tail
// are Pareto of index a = alpha/(1+e), and the rate that raises most above
// any income there, the best top rate, is 1/(1 + a e). (With the tail from
// near the bottom the lower bracket's rate is about as high, so no type
// jumps across the threshold and the formula holds as it stands.)
TEST(BestSimpleSchedule, TopRateOfAParetoTailMeetsItsClosedForm) {
  Economy e = exactEconomy(20000);
  e.preferences.form = PreferenceForm::NoIncomeEffect;
  e.preferences.labourElasticity = 0.5;
  e.preferences.maxHours = 100.0;
  e.skills.paretoFrom = 0.01;
  e.skills.paretoTailIndex = 3.0;
  e.skills.joinWidth = 0.0;  // Pareto from its start: the closed form's population
  e.welfare.criterion = WelfareCriterion::Maximin;
  Solved s = solvedRun(e);
  const BestSchedule best = findBestSchedules({form("brackets:2")}, s.problem).front();
  ASSERT_EQ(best.status, BestScheduleStatus::Found) << best.failure;
  const double a = 3.0 / 1.5;
  EXPECT_NEAR(best.schedule.rates[1], 1.0 / (1.0 + a * 0.5), 0.01);
}

TEST(BestSimpleSchedule, TheAnswerIsTheSameBitsOnAnyNumberOfThreads) {
  const Solved s = solvedRun(exactEconomy(60));
  BestScheduleSettings one;
  one.threads = 1;
  BestScheduleSettings four;
  four.threads = 4;
  const BestSchedule a = findBestSchedule(form("brackets:3"), s.problem, {}, one);
  const BestSchedule b = findBestSchedule(form("brackets:3"), s.problem, {}, four);
  EXPECT_EQ(a.schedule, b.schedule);
  EXPECT_EQ(a.welfare, b.welfare);
  EXPECT_EQ(a.searchesAtBest, b.searchesAtBest);
  EXPECT_EQ(a.passes, b.passes);
}

TEST(BestSimpleSchedule, MoreBracketsNeverDoWorse) {
  const Solved s = solvedRun(exactEconomy(60));
  const std::vector<BestSchedule> found = findBestSchedules(
      {form("flat"), form("brackets:2"), form("brackets:3"), form("brackets:4")}, s.problem);
  for (std::size_t k = 1; k < found.size(); ++k) {
    ASSERT_EQ(found[k].status, BestScheduleStatus::Found) << found[k].failure;
    EXPECT_GE(found[k].welfare, found[k - 1].welfare - 1e-9 * std::fabs(found[k].welfare))
        << found[k].form.text;
    EXPECT_EQ(found[k].schedule.rates.size(), k + 1);
  }
}

// A schedule in force of two brackets that raises the requirement as given.
struct InForce {
  Solved solved;
  ScheduleOptions schedule;
};

InForce withScheduleInForce(int types) {
  InForce f{solvedRun(exactEconomy(types)), bracketsOf({0.0, 0.6}, {0.15, 0.35})};
  f.schedule.name = "today";
  f.schedule.grant = 0.08;
  f.schedule.balance = ScheduleBalance::Grant;
  const ScheduleOutcome o = evaluateSchedule(f.schedule, f.solved.run->n, f.solved.run->model,
                                             f.solved.problem.requiredRevenue);
  EXPECT_TRUE(o.evaluated());
  f.schedule.grant = o.grant;
  f.schedule.balance = ScheduleBalance::AsGiven;
  f.solved.problem.schedulesInForce = {f.schedule};
  f.solved.problem.outcomesInForce = {o};
  return f;
}

TEST(BestSimpleSchedule, AReformThatHarmsNobodyLeavesEveryTypeAsWellOff) {
  InForce f = withScheduleInForce(40);
  f.solved.problem.limits.maxLoss = 0.0;
  const BestSchedule best = findBestSchedules({form("schedule:today")}, f.solved.problem).front();
  ASSERT_EQ(best.status, BestScheduleStatus::Found) << best.failure;
  const ScheduleOutcome& before = f.solved.problem.outcomesInForce.front();
  for (TypeIndex i = 1; i <= 40; ++i) {
    EXPECT_GE(best.outcome.utility[i],
              before.utility[i] - 1e-12 * (1.0 + std::fabs(before.utility[i])))
        << "type " << i;
  }
  EXPECT_GE(
      best.welfare,
      welfareOf(before.allocation, before.grant, f.solved.run->n, f.solved.run->model) - 1e-12);
  ASSERT_TRUE(best.largestLoss);
  EXPECT_LE(*best.largestLoss, 1e-9);
  EXPECT_EQ(best.lossesAgainst, "today");
  EXPECT_NE(std::find(best.limitsBinding.begin(), best.limitsBinding.end(), "reform.max_loss"),
            best.limitsBinding.end());
  // Without the limit some type loses: the limit is what kept them whole.
  f.solved.problem.limits.maxLoss = 1.0;
  const BestSchedule free = findBestSchedules({form("schedule:today")}, f.solved.problem).front();
  EXPECT_GT(free.welfare, best.welfare);
}

TEST(BestSimpleSchedule, ALimitNoScheduleMeetsIsSaidWithTheLeastMiss) {
  // The schedule in force raises the requirement of nothing; asked to raise
  // more while nobody loses, no schedule can: the one that misses least is
  // reported, with the loss it still imposes.
  InForce f = withScheduleInForce(30);
  f.solved.problem.requiredRevenue = 30 * 0.02;
  f.solved.problem.limits.maxLoss = 0.0;
  const BestSchedule best = findBestSchedules({form("schedule:today")}, f.solved.problem).front();
  EXPECT_EQ(best.status, BestScheduleStatus::LimitsUnmet);
  ASSERT_TRUE(best.largestLoss);
  EXPECT_GT(*best.largestLoss, 0.0);
  EXPECT_NE(best.failure.find("least loss"), std::string::npos) << best.failure;
  // It still raises the requirement.
  EXPECT_GE(scheduleRevenue(best.outcome, f.solved.run->n, f.solved.run->model),
            f.solved.problem.requiredRevenue - 1e-9);
}

TEST(BestSimpleSchedule, ThresholdsKeepTheirLeastGap) {
  Solved s = solvedRun(exactEconomy(40));
  const BestSchedule free = findBestSchedules({form("brackets:3")}, s.problem).front();
  const std::vector<double>& b = free.schedule.thresholds;
  // A gap wider than the free answer's narrowest.
  double narrowest = b[1];
  for (std::size_t k = 2; k < b.size(); ++k) {
    narrowest = std::min(narrowest, b[k] - b[k - 1]);
  }
  s.problem.limits.minThresholdGap = 2.0 * narrowest;
  const BestSchedule gapped = findBestSchedules({form("brackets:3")}, s.problem).front();
  ASSERT_EQ(gapped.status, BestScheduleStatus::Found) << gapped.failure;
  const std::vector<double>& g = gapped.schedule.thresholds;
  for (std::size_t k = 1; k < g.size(); ++k) {
    EXPECT_GE(g[k] - g[k - 1], s.problem.limits.minThresholdGap * (1.0 - 1e-12)) << k;
  }
  EXPECT_LE(gapped.welfare, free.welfare + 1e-12);
}

TEST(BestSimpleSchedule, RateCapBindsBelowTheUnlimitedBest) {
  Solved s = solvedRun(exactEconomy(40));
  const BestSchedule free = findBestSchedules({form("brackets:2")}, s.problem).front();
  const double highest = std::max(free.schedule.rates[0], free.schedule.rates[1]);
  s.problem.limits.rateCap = highest - 0.05;
  const BestSchedule capped = findBestSchedules({form("brackets:2")}, s.problem).front();
  ASSERT_EQ(capped.status, BestScheduleStatus::Found) << capped.failure;
  for (const double t : capped.schedule.rates) {
    EXPECT_LE(t, s.problem.limits.rateCap + 1e-15);
  }
  EXPECT_NE(std::find(capped.limitsBinding.begin(), capped.limitsBinding.end(), "reform.rate_cap"),
            capped.limitsBinding.end());
  EXPECT_LE(capped.welfare, free.welfare + 1e-12);
}

TEST(BestSimpleSchedule, AFormIsNamedOrRefused) {
  struct Case {
    const char* text;
    bool valid;
    int brackets;
  };
  for (const Case& c :
       {Case{"flat", true, 1}, Case{"brackets:3", true, 3}, Case{"power", true, 1},
        Case{"schedule:today", true, 1}, Case{"brackets:0", false, 0}, Case{"brackets:", false, 0},
        Case{"brackets:2x", false, 0}, Case{"brackets:-1", false, 0}, Case{"linear", false, 0},
        Case{"schedule:", false, 0}, Case{"", false, 0}}) {
    std::string error;
    const std::optional<SimpleForm> f = parseSimpleForm(c.text, error);
    EXPECT_EQ(f.has_value(), c.valid) << c.text;
    if (f) {
      EXPECT_EQ(f->brackets, c.brackets) << c.text;
    } else {
      EXPECT_FALSE(error.empty()) << c.text;
    }
  }
  // Settings past use are refused, not searched with.
  const Solved s = solvedRun(exactEconomy(10));
  BestScheduleSettings bad;
  bad.simplex.maxEvaluations = 0;
  const BestSchedule refused = findBestSchedule(form("flat"), s.problem, {}, bad);
  EXPECT_EQ(refused.status, BestScheduleStatus::NoSchedule);
  EXPECT_NE(refused.failure.find("settings"), std::string::npos) << refused.failure;
  std::string error;
  ScheduleOptions points;
  points.form = ScheduleForm::Points;
  points.name = "grid";
  EXPECT_FALSE(resolveScheduleForm(form("schedule:grid"), points, error));
  EXPECT_NE(error.find("points"), std::string::npos);
}

}  // namespace
}  // namespace optimal_tax
