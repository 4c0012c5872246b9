/*
 * Checks two things: how recordPass moves a RefineProgress's step, pass count and status, and the
 * properties of the built-in run's refined allocation. The refined allocation is checked against
 * its flat-tax start for revenue, neighbour envy, income order and welfare. Each test of the
 * built-in run reads the same shared builtInRun().
 */
#include "refine/refine_schedule.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/preferences.hpp"
#include "support/built_in_run.hpp"

namespace optimal_tax {
namespace {

using testing::builtInRun;

TEST(StepControl, HalvesAfterAPassWithoutMovesAndStopsBelowTheSmallestStep) {
  struct Case {
    const char* why;
    std::vector<int> moveCounts;
    int passes;
    double step;
    bool finished;
  };
  const RefinementOptions options;  // 0.001 down to 0.00001, at most 1000 passes
  const double h = options.initialStep;
  // With h = 0.001, h/64 is about 1.56e-5, still at least the smallest step of 1e-5, while h/128
  // is about 7.8e-6, below it. So the seventh halving is the first that finishes.
  const Case cases[] = {
      {"a pass that moves keeps the step", {4}, 1, h, false},
      {"a count of 1 cannot be revenue neutral: treated as no move", {1}, 1, h / 2, false},
      {"six passes without moves are not enough", {0, 0, 0, 0, 0, 0}, 6, h / 64, false},
      {"the seventh halving ends it", {0, 0, 0, 0, 0, 0, 0}, 7, h / 128, true},
      {"moves in between never let the step grow back",
       {0, 6, 0, 2, 0, 8, 0, 4, 0, 2, 0, 2, 0},
       13,
       h / 128,
       true},
  };
  for (const Case& c : cases) {
    RefineProgress progress(options);
    for (int count : c.moveCounts) {
      // Recording a pass after the run has finished is never expected, so a case whose counts
      // finish too early fails here.
      ASSERT_FALSE(progress.finished()) << c.why;
      recordPass(progress, count, options);
    }
    EXPECT_EQ(progress.passes, c.passes) << c.why;
    EXPECT_EQ(progress.step, c.step) << c.why;
    EXPECT_EQ(progress.finished(), c.finished) << c.why;
    // When the step ends the run, the status must say so. When the run is not finished, it must
    // not carry that status.
    EXPECT_EQ(progress.status == RefineStatus::StepBelowMinimum, c.finished) << c.why;
  }
}

TEST(StepControl, StopsAfterOneThousandPassesThatAllMove) {
  const RefinementOptions options;
  RefineProgress progress(options);
  while (!progress.finished()) {
    // A count of 2 counts as a move, so the step never halves and only the 1000-pass cap can end
    // the loop.
    recordPass(progress, 2, options);
  }
  EXPECT_EQ(progress.passes, 1000);
  EXPECT_EQ(progress.step, 0.001);
  EXPECT_EQ(progress.status, RefineStatus::PassCapReached);
}

double totalRevenue(const Allocation& allocation) {
  double revenue = 0.0;
  for (TypeIndex i = 1; i <= allocation.typeCount(); ++i) {
    // Revenue is each type's income z less its consumption c. Refinement moves must leave the sum
    // unchanged.
    revenue += allocation.z[i] - allocation.c[i];
  }
  return revenue;
}

double totalUtility(const Allocation& allocation, const SkillTable& n) {
  double welfare = 0.0;
  for (TypeIndex i = 1; i <= allocation.typeCount(); ++i) {
    welfare +=
        bundleUtility(allocation.c[i], allocation.z[i], n[i], *builtInRun().model.preferences);
  }
  return welfare;
}

TEST(RefinedSchedule, KeepsTotalRevenueUpToRounding) {
  const ModelRun& run = builtInRun();
  EXPECT_NEAR(totalRevenue(run.allocation), totalRevenue(run.start), 1e-12);
}

TEST(RefinedSchedule, NoTypeEnviesANeighbour) {
  const ModelRun& run = builtInRun();
  const Allocation& x = run.allocation;
  const Preferences& p = *run.model.preferences;
  // Each adjacent pair is checked both ways at its own skills. GE admits exact indifference, as
  // the search does.
  for (TypeIndex i = 1; i < x.typeCount(); ++i) {
    const double lowerOwn = bundleUtility(x.c[i], x.z[i], run.n[i], p);
    const double upperOwn = bundleUtility(x.c[i + 1], x.z[i + 1], run.n[i + 1], p);
    EXPECT_GE(upperOwn, bundleUtility(x.c[i], x.z[i], run.n[i + 1], p)) << "type " << i + 1;
    EXPECT_GE(lowerOwn, bundleUtility(x.c[i + 1], x.z[i + 1], run.n[i], p)) << "type " << i;
    EXPECT_NE(lowerOwn, kInfeasible) << "type " << i;
  }
}

TEST(RefinedSchedule, PreTaxIncomeRisesWithSkill) {
  const Allocation& x = builtInRun().allocation;
  for (TypeIndex i = 1; i < x.typeCount(); ++i) {
    EXPECT_LT(x.z[i], x.z[i + 1]) << "types " << i << " and " << i + 1;
  }
}

TEST(RefinedSchedule, ImprovesWelfareOnTheBestFlatTax) {
  const ModelRun& run = builtInRun();
  const double flat = totalUtility(run.start, run.n);
  const double refined = totalUtility(run.allocation, run.n);
  EXPECT_GT(refined, flat);
  EXPECT_NEAR(flat, run.flatTax.welfare, 1e-9) << "the flat tax's own welfare figure";
}

// Seven halvings match the step of 0.001/128 below the 1e-5 minimum, as in the first StepControl
// case.
TEST(RefinedSchedule, EndsOnTheStepRuleAfter211Passes) {
  const RefineProgress& progress = builtInRun().refinement;
  EXPECT_EQ(progress.passes, 211);
  EXPECT_EQ(progress.halvings, 7);
  EXPECT_EQ(progress.step, 0.001 / 128);
  EXPECT_EQ(progress.status, RefineStatus::StepBelowMinimum);
  EXPECT_EQ(progress.passesWithoutPlan, 0);
}

}  // namespace
}  // namespace optimal_tax
