// The first-best of maximin, every type at one level: against the closed
// form of a quasi-linear economy and against Ipopt on the problem in
// bundles, for each preference form.
#include "solver/maximin_first_best.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "model/schedule_measures.hpp"
#include "pipeline/model_run.hpp"
#include "report/economy_file.hpp"
#include "solver/nonlinear_solver.hpp"
#include "solver/solve_optimum.hpp"

namespace optimal_tax {
namespace {

std::unique_ptr<ModelRun> maximinRun(Economy economy, int types) {
  economy.welfare.criterion = WelfareCriterion::Maximin;
  economy.skills.types = types;
  economy.skills.quantiles = SkillQuantiles::Exact;
  auto run = std::make_unique<ModelRun>(economy, false);
  EXPECT_EQ(computeModel(*run), RunStatus::Completed);
  return run;
}

TEST(MaximinFirstBest, AQuasiLinearEconomyTakesItsClosedForm) {
  // u = c - v(l), v'(l) = w l^(1/e): each type's best hours have v'(l) = n,
  // l = (n / w)^e within max_hours, whatever the level; consumption is the
  // level plus v(l), and the level spends what the incomes leave:
  // t = (sum_i (z_i - v(l_i)) - R) / N. The example's max_hours of 100
  // binds for no type; the same economy with max_hours 2 binds for the top.
  const Economy example =
      readEconomyFile(std::filesystem::path(OPTIMAL_TAX_EXAMPLES_DIR) / "maximin.toml").economy;
  Economy capped = example;
  capped.preferences.maxHours = 2.0;
  for (const Economy& economy : {example, capped}) {
    const auto run = maximinRun(economy, 300);
    const ScheduleProblem problem = scheduleProblemOf(*run, false);
    const NonlinearSolution solution = solveMaximinFirstBest(problem, run->start);
    ASSERT_EQ(solution.status, SolverStatus::Solved);
    const double e = economy.preferences.labourElasticity;
    const double w = economy.preferences.labourWeight;
    const double maxHours = economy.preferences.maxHours;
    double spare = 0.0;
    int typesAtCap = 0;
    for (TypeIndex i = 1; i <= 300; ++i) {
      const double n = run->n[i];
      const double l = std::min(std::pow(n / w, e), maxHours);
      typesAtCap += l == maxHours ? 1 : 0;
      spare += n * l - w * std::pow(l, 1.0 + 1.0 / e) / (1.0 + 1.0 / e);
      EXPECT_NEAR(solution.allocation.z[i], n * l, 1e-12 * (1.0 + n * l)) << i;
    }
    const double level = (spare - problem.flatTaxRevenue) / 300.0;
    for (TypeIndex i = 1; i <= 300; ++i) {
      const double l = solution.allocation.z[i] / run->n[i];
      EXPECT_NEAR(solution.allocation.c[i],
                  level + w * std::pow(l, 1.0 + 1.0 / e) / (1.0 + 1.0 / e), 1e-11)
          << i;
    }
    EXPECT_EQ(typesAtCap > 0, economy.preferences.maxHours == 2.0);
  }
}

TEST(MaximinFirstBest, EqualsIpoptOnEveryForm) {
  // Every type's utility the same, the budget met, and the bundles and
  // welfare of Ipopt held to 1e-12 on the problem in bundles.
  Economy logLeisure;
  Economy curved;
  curved.preferences.form = PreferenceForm::Isoelastic;
  curved.preferences.consumptionCurvature = 2.0;
  Economy noIncomeEffect;
  noIncomeEffect.preferences.form = PreferenceForm::NoIncomeEffect;
  noIncomeEffect.government.revenuePerType = 0.05;
  const std::pair<std::string, Economy> cases[] = {
      {"log-leisure", logLeisure},
      {"isoelastic, curvature 2", curved},
      {"no income effect, revenue required", noIncomeEffect}};
  for (const auto& [label, economy] : cases) {
    const auto run = maximinRun(economy, 200);
    const ScheduleProblem problem = scheduleProblemOf(*run, false);
    const NonlinearSolution equal = solveMaximinFirstBest(problem, run->start);
    ASSERT_EQ(equal.status, SolverStatus::Solved) << label;
    const Preferences& preferences = problem.preferences();
    const double level =
        bundleUtility(equal.allocation.c[1], equal.allocation.z[1], run->n[1], preferences);
    for (TypeIndex i = 2; i <= 200; ++i) {
      EXPECT_NEAR(
          bundleUtility(equal.allocation.c[i], equal.allocation.z[i], run->n[i], preferences),
          level, 1e-12)
          << label << ", type " << i;
    }
    EXPECT_NEAR(totalRevenue(equal.allocation, run->model.masses), problem.flatTaxRevenue, 1e-12)
        << label;
    SolverOptions tight;
    tight.tolerance = 1e-12;
    const NonlinearSolution general = solveScheduleProblem(problem, run->start, tight);
    ASSERT_TRUE(general.converged()) << label;
    EXPECT_NEAR(totalWelfare(equal.allocation, run->n, run->model),
                totalWelfare(general.allocation, run->n, run->model), 1e-10)
        << label;
    for (TypeIndex i = 1; i <= 200; ++i) {
      EXPECT_NEAR(equal.allocation.c[i], general.allocation.c[i], 1e-7) << label << ", type " << i;
      EXPECT_NEAR(equal.allocation.z[i], general.allocation.z[i], 1e-7) << label << ", type " << i;
    }
    EXPECT_NEAR(equal.budgetMultiplier, general.budgetMultiplier, 1e-8) << label;
  }
}

TEST(MaximinFirstBest, RefusesWhatIsNoMaximinFirstBest) {
  const auto run = maximinRun(Economy(), 20);
  EXPECT_EQ(solveMaximinFirstBest(scheduleProblemOf(*run, true), run->start).status,
            SolverStatus::SetupFailed);
  Economy utilitarian;
  auto sums = std::make_unique<ModelRun>(utilitarian, false);
  ASSERT_EQ(computeModel(*sums), RunStatus::Completed);
  EXPECT_EQ(solveMaximinFirstBest(scheduleProblemOf(*sums, false), sums->start).status,
            SolverStatus::SetupFailed);
}

}  // namespace
}  // namespace optimal_tax
