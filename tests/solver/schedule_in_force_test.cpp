// The reform that harms nobody and the weights it implies, against cases
// whose answer is known: the optimum of a weighted criterion, given back as
// a menu, leaves no surplus, and the weights that make it optimal are the
// ones it was solved with - for equal and unequal masses and every form of
// preferences. And a schedule that distorts leaves a surplus no reform of
// its own revenue's optimum beats.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "model/schedule_measures.hpp"
#include "pipeline/model_run.hpp"
#include "schedule/schedule_in_force_figures.hpp"
#include "schedule/schedule_outcome.hpp"
#include "solver/nonlinear_solver.hpp"
#include "solver/solve_optimum.hpp"
#include "solver/solve_schedule_in_force.hpp"
#include "support/child_process.hpp"

namespace optimal_tax {
namespace {

constexpr int kTypes = 12;

Economy weightedEconomy(PreferenceForm form, bool unequalMasses) {
  Economy e;
  for (int i = 1; i <= kTypes; ++i) {
    e.skills.levels.push_back(0.5 * std::exp(0.12 * i));
    if (unequalMasses) {
      e.skills.weights.push_back(2.0 - 0.1 * i);
    }
    // Social weights that fall with skill, but not smoothly.
    e.welfare.weights.push_back(2.0 / (1.0 + 0.15 * i) + (i % 3 == 0 ? 0.2 : 0.0));
  }
  e.welfare.criterion = WelfareCriterion::Weighted;
  e.preferences.form = form;
  if (form != PreferenceForm::LogLeisure) {
    e.preferences.consumptionCurvature = form == PreferenceForm::Isoelastic ? 1.5 : 0.5;
    e.preferences.maxHours = 2.0;
  }
  e.government.revenuePerType = 0.05;
  return e;
}

// The weights as the economy gives them, scaled to a population mean of 1.
PerType expectedWeights(const ModelRun& run) {
  PerType lambda = perType(kTypes);
  double sum = 0.0;
  for (TypeIndex i = 1; i <= kTypes; ++i) {
    lambda[i] = run.economy.welfare.weights[static_cast<std::size_t>(i - 1)];
    sum += run.model.mass(i) * lambda[i];
  }
  for (TypeIndex i = 1; i <= kTypes; ++i) {
    lambda[i] *= kTypes / sum;
  }
  return lambda;
}

TEST(ScheduleInForce, AnOptimumGivenBackAsAMenuLeavesNoSurplusAndImpliesItsOwnWeights) {
  for (const PreferenceForm form :
       {PreferenceForm::LogLeisure, PreferenceForm::Isoelastic, PreferenceForm::NoIncomeEffect}) {
    for (const bool unequal : {false, true}) {
      const std::string what =
          "form " + std::to_string(static_cast<int>(form)) + (unequal ? ", unequal" : ", equal");
      Economy economy = weightedEconomy(form, unequal);
      const auto run = std::make_unique<ModelRun>(economy, false);
      ASSERT_EQ(computeModel(*run), RunStatus::Completed) << what;
      const OptimumResult optimum = solveSecondBest(*run);
      ASSERT_EQ(optimum.status, OptimumStatus::Solved) << what << optimum.solverMessage;
      ASSERT_TRUE(optimum.bunchedGroups.empty()) << what << ": a case without bunching";

      // The optimum as a menu: every type takes its own bundle back.
      ScheduleOptions& menu = economy.schedule;
      menu.form = ScheduleForm::Menu;
      menu.name = "optimum";
      menu.incomes.assign(optimum.allocation.z.begin() + 1, optimum.allocation.z.end());
      menu.consumptions.assign(optimum.allocation.c.begin() + 1, optimum.allocation.c.end());
      ASSERT_FALSE(economy.validate().has_value()) << what;
      const ScheduleOutcome outcome =
          evaluateSchedule(menu, run->n, run->model, economy.requiredRevenue());
      ASSERT_TRUE(outcome.evaluated()) << what;
      for (TypeIndex i = 1; i <= kTypes; ++i) {
        EXPECT_EQ(outcome.allocation.z[i], optimum.allocation.z[i]) << what << " type " << i;
      }

      const ReformResult reform = solveReform(*run, outcome);
      ASSERT_EQ(reform.status, OptimumStatus::Solved) << what << reform.solverMessage;
      EXPECT_LE(std::fabs(reform.revenue - reform.scheduleRevenue) / kTypes, 1e-8) << what;
      const ImpliedWeights weights = impliedWeights(reform, outcome.allocation, run->n, run->model);
      ASSERT_TRUE(weights.available) << what;
      ASSERT_TRUE(weights.signedAvailable()) << what;
      const PerType lambda = expectedWeights(*run);
      double worst = 0.0;
      for (TypeIndex i = 1; i <= kTypes; ++i) {
        EXPECT_NEAR(weights.utility[i] / lambda[i], 1.0, 1e-5) << what << " type " << i;
        // Every floor binds: holding every type exactly as well off is the
        // same reform, and its weights are the same.
        worst = std::max(worst, std::fabs(weights.signedUtility[i] - weights.utility[i]));
        worst = std::max(worst, std::fabs(weights.signedMarginal[i] - weights.marginal[i]));
      }
      // To the interior-point's accuracy in the reform's multipliers.
      EXPECT_LE(worst, 1e-8) << what;
    }
  }
}

TEST(ScheduleInForce, AFlatTaxLeavesASurplusAndTheOptimumOfItsRevenueDoesBetter) {
  // The flat tax distorts every type alike: a reform can raise more while
  // harming nobody, and the optimum of its revenue beats it in welfare.
  Economy economy;
  economy.skills.types = 30;
  economy.schedule.form = ScheduleForm::Brackets;
  economy.schedule.name = "flat";
  economy.schedule.thresholds = {0.0};
  economy.schedule.rates = {0.3};
  economy.schedule.grant = 0.1;
  const auto run = std::make_unique<ModelRun>(economy, false);
  ASSERT_EQ(computeModel(*run), RunStatus::Completed);
  const ScheduleInForceReport report = solveScheduleInForce(*run);
  ASSERT_TRUE(report.evaluated) << report.failure;
  ASSERT_EQ(report.reform.status, OptimumStatus::Solved) << report.reform.solverMessage;
  ASSERT_EQ(report.optimum.status, OptimumStatus::Solved) << report.optimum.solverMessage;
  const ScheduleOutcome outcome =
      evaluateSchedule(economy.schedule, run->n, run->model, economy.requiredRevenue());
  const ScheduleInForceFigures figures =
      scheduleInForceFigures(run->model, run->n, economy.requiredRevenue(), outcome, &report);
  EXPECT_GT(figures.surplusPerType, 1e-4);
  EXPECT_GT(*figures.equivalentToOptimum, 1e-4);
  EXPECT_GT(figures.optimumWelfare, figures.welfare);
  // Every type at least as well off under the reform, none envying another.
  EXPECT_LE(report.reform.floorShortfall, kViolationTolerance);
  EXPECT_LE(report.reform.largestViolation, kViolationTolerance);
  EXPECT_TRUE(figures.weights.available);
}

// Schedules with a surplus, each beyond the top of its revenue curve
// towards the top of a log-normal: the signed weights equal the reform's
// wherever the reform leaves a type and its neighbours exactly as well off,
// and where they are negative the reform's are zero (the reform lowers the
// rates over a wider range, from roughly where the mean signed weight of
// the types above turns negative). Next to a bunched run or a floor that does not
// bind the interior point's multipliers split as its barrier makes them,
// and are not compared.
TEST(ScheduleInForce, SignedWeightsAgreeWithTheReformsWhereItsFloorsBindAndGoBelowWhereNot) {
  struct Case {
    std::string what;
    PreferenceForm form;
    std::vector<double> thresholds;
    std::vector<double> rates;
  };
  const std::vector<Case> cases = {
      {"no income effect, flat 0.6", PreferenceForm::NoIncomeEffect, {0.0}, {0.6}},
      {"log leisure, three brackets",
       PreferenceForm::LogLeisure,
       {0.0, 0.1, 0.25},
       {0.1, 0.3, 0.45}},
      {"log leisure, top rate 0.8", PreferenceForm::LogLeisure, {0.0, 0.3}, {0.2, 0.8}},
  };
  for (const Case& c : cases) {
    Economy economy;
    economy.skills.types = 400;
    economy.skills.quantiles = SkillQuantiles::Exact;
    economy.preferences.form = c.form;
    if (c.form == PreferenceForm::NoIncomeEffect) {
      economy.preferences.consumptionCurvature = 0.0;
      economy.preferences.maxHours = 100.0;
    }
    economy.schedule.form = ScheduleForm::Brackets;
    economy.schedule.name = "s";
    economy.schedule.thresholds = c.thresholds;
    economy.schedule.rates = c.rates;
    economy.schedule.grant = 0.05;
    const auto run = std::make_unique<ModelRun>(economy, false);
    ASSERT_EQ(computeModel(*run), RunStatus::Completed) << c.what;
    const ScheduleInForceReport report = solveScheduleInForce(*run);
    ASSERT_TRUE(report.evaluated) << c.what << report.failure;
    ASSERT_EQ(report.reform.status, OptimumStatus::Solved) << c.what;
    const ScheduleOutcome outcome =
        evaluateSchedule(economy.schedule, run->n, run->model, economy.requiredRevenue());
    const ImpliedWeights w =
        scheduleInForceFigures(run->model, run->n, economy.requiredRevenue(), outcome, &report)
            .weights;
    ASSERT_TRUE(w.signedAvailable()) << c.what;
    const int types = economy.skills.types;
    const Allocation& reformed = report.reform.allocation;
    const auto binds = [&](TypeIndex i) {
      if (i < 1 || i > types) {
        return true;  // no type there
      }
      const double u =
          bundleUtility(reformed.c[i], reformed.z[i], run->n[i], *run->model.preferences);
      return u - outcome.utility[i] <= 1e-9 * (1.0 + std::fabs(outcome.utility[i]));
    };
    std::vector<bool> nearBunched(static_cast<std::size_t>(types) + 3, false);
    for (const auto& groups : {w.sharedGroups, w.signedSharedGroups}) {
      for (const auto& [first, last] : groups) {
        for (TypeIndex k = std::max(1, first - 2); k <= std::min(types, last + 2); ++k) {
          nearBunched[k] = true;
        }
      }
    }
    int compared = 0;
    int negative = 0;
    for (TypeIndex i = 1; i <= types; ++i) {
      if (binds(i - 2) && binds(i - 1) && binds(i) && binds(i + 1) && binds(i + 2) &&
          !nearBunched[i]) {
        ++compared;
        EXPECT_NEAR(w.signedUtility[i], w.utility[i], 1e-7) << c.what << ", type " << i;
        EXPECT_NEAR(w.signedMarginal[i], w.marginal[i], 1e-7) << c.what << ", type " << i;
      }
      if (w.signedUtility[i] < 0.0) {
        ++negative;
        EXPECT_LT(w.utility[i], 1e-6) << c.what << ", type " << i;
        EXPECT_FALSE(binds(i)) << c.what << ", type " << i;
      }
    }
    EXPECT_GT(compared, types / 10) << c.what;
    EXPECT_GT(negative, 0) << c.what;
  }
}

}  // namespace
}  // namespace optimal_tax

namespace optimal_tax {
namespace {

TEST(SolverMemory, AFactorisationRefusedItsWorkspaceEndsTheSolveAndSaysMemory) {
  if (testing::kUnderAddressSanitizer) {
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than this limit";
  }
  // In a child process whose address space is held to what it uses now and
  // a little more: the run fits, the linear algebra's workspace does not.
  Economy economy;
  economy.skills.types = 20000;
  economy.skills.quantiles = SkillQuantiles::Exact;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The flat tax's rows run on threads at this size, and each thread's
    // malloc arena would stay reserved after it ends: address space the
    // limit below would count as used and the solve could then grow into.
    // One arena for all keeps the limit as tight as it means to be.
    ::mallopt(M_ARENA_MAX, 1);
    const auto run = std::make_unique<ModelRun>(economy, false);
    if (computeModel(*run) != RunStatus::Completed) {
      ::_exit(2);
    }
    const ScheduleProblem problem = scheduleProblemOf(*run, true);
    long pages = 0;
    if (FILE* status = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(status, "%ld", &pages) != 1) {
        pages = 0;
      }
      std::fclose(status);
    }
    const rlimit limit{static_cast<rlim_t>(pages * ::sysconf(_SC_PAGESIZE) + (24 << 20)),
                       RLIM_INFINITY};
    if (pages == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) {
      ::_exit(3);
    }
    const NonlinearSolution solution = solveRelaxedScheduleProblem(problem, run->allocation);
    ::_exit(solution.status == SolverStatus::OutOfMemory ? 0
                                                         : 10 + static_cast<int>(solution.status));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "the solve ended as SolverStatus " << WEXITSTATUS(status) - 10;
  EXPECT_NE(describeSolverStatus(SolverStatus::OutOfMemory).find("memory"), std::string::npos);
}

}  // namespace
}  // namespace optimal_tax

namespace optimal_tax {
namespace {

TEST(ScheduleInForce, TheReformInBundlesFindsWhatTheCertifiedRelaxationFinds) {
  // Where the relaxation's reform passes its check it is the reform; solved
  // again in bundles with every incentive row, from the schedule's own
  // allocation, the local answer must raise as much and price each type's
  // floor alike - for every form of preferences.
  for (const PreferenceForm form :
       {PreferenceForm::LogLeisure, PreferenceForm::Isoelastic, PreferenceForm::NoIncomeEffect}) {
    Economy economy;
    economy.skills.types = 20;
    economy.skills.quantiles = SkillQuantiles::Exact;
    economy.preferences.form = form;
    economy.preferences.consumptionCurvature = 1.5;
    economy.schedule.form = ScheduleForm::Brackets;
    economy.schedule.name = "three";
    economy.schedule.thresholds = {0.0, 0.4, 0.9};
    economy.schedule.rates = {0.15, 0.3, 0.45};
    economy.schedule.grant = 0.1;
    const auto run = std::make_unique<ModelRun>(economy, false);
    ASSERT_EQ(computeModel(*run), RunStatus::Completed);
    const ScheduleOutcome outcome =
        evaluateSchedule(economy.schedule, run->n, run->model, economy.requiredRevenue());
    ASSERT_TRUE(outcome.evaluated()) << outcome.failure;
    const ReformResult certified = solveReform(*run, outcome);
    ASSERT_EQ(certified.status, OptimumStatus::Solved) << certified.solverMessage;
    ASSERT_TRUE(certified.global);

    ScheduleProblem problem = scheduleProblemOf(*run, true);
    problem.levelFloors = perType(20);
    for (TypeIndex i = 1; i <= 20; ++i) {
      problem.levelFloors[i] = problem.preferences().levelOf(
          outcome.allocation.c[i], hoursFor(outcome.allocation.z[i], run->n[i]));
    }
    const NonlinearSolution bundles = solveScheduleProblem(problem, outcome.allocation);
    ASSERT_TRUE(bundles.converged()) << static_cast<int>(bundles.status);
    const double revenue = totalRevenue(bundles.allocation, run->model.masses);
    EXPECT_NEAR(revenue, certified.revenue, 1e-7) << static_cast<int>(form);
    // Types the reform bunches at one income, with the type above the run,
    // share their multipliers in no determined way: their sum is compared.
    const Allocation& x = certified.allocation;
    TypeIndex first = 1;
    while (first <= 20) {
      TypeIndex last = first;
      while (last < 20 && std::abs(x.z[last + 1] - x.z[first]) <= 1e-7) {
        ++last;
      }
      if (last > first && last < 20) {
        ++last;  // the type just above the run
      }
      double mine = 0.0;
      double theirs = 0.0;
      for (TypeIndex i = first; i <= last; ++i) {
        mine += bundles.floorMultipliers[i];
        theirs += certified.floorMultipliers[i];
      }
      EXPECT_NEAR(mine, theirs, 1e-4 * (1.0 + std::abs(theirs)))
          << "types " << first << "-" << last << ", form " << static_cast<int>(form);
      first = last + 1;
    }
  }
}

}  // namespace
}  // namespace optimal_tax
