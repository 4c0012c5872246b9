// The first-best of a criterion that adds utilities, type by type at the
// price of each type's consumption: each type's bundle against its closed
// form, the whole against the banded interior-point method on every
// example, and the economies it must leave to that method.
#include "solver/sum_first_best.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "model/schedule_measures.hpp"
#include "pipeline/model_run.hpp"
#include "report/economy_file.hpp"
#include "solver/bundle_at_price.hpp"
#include "solver/relaxation_interior_point.hpp"
#include "solver/solve_optimum.hpp"
#include "support/example_economy.hpp"

namespace optimal_tax {
namespace {

using testing::exampleEconomy;
using testing::unrefinedRun;

TEST(BundleAtPrice, ReachesTheClosedFormFromZeroHours) {
  // No income effect, u = ln(c - v(l)), v(l) = l^3 / 3: u_c = r gives
  // c - v(l) = 1 / r, and -u_z = r gives v'(l) = l^2 = n, whatever r. At
  // zero hours v'' = 0, so the first step is along the gradient.
  PreferenceOptions options;
  options.form = PreferenceForm::NoIncomeEffect;
  options.maxHours = 100.0;
  const auto preferences = makePreferences(options);
  for (const double n : {0.5, 1.0, 3.0}) {
    for (const double r : {0.2, 1.0, 4.0}) {
      double c = 1.0;
      double z = 0.0;
      ASSERT_TRUE(bestBundleAtPrice(*preferences, n, r, BundleBox{1e-6, 0.0, 100.0 * n}, c, z))
          << n << " " << r;
      const double l = std::sqrt(n);
      EXPECT_NEAR(z, n * l, 1e-13 * n * l) << n << " " << r;
      EXPECT_NEAR(c, 1.0 / r + l * l * l / 3.0, 1e-13 * c) << n << " " << r;
    }
  }
}

TEST(SumFirstBest, LogLeisureTypesTakeTheirClosedForm) {
  // u = ln c + ln(1 - z/n) at price r = lambda m_i / w_i: c = 1/r and
  // z = n - 1/r, each within its bounds (u is separable, so a bound on one
  // leaves the other's condition as it is): no income where 1/r is more
  // than the skill, consumption at its floor and hours at max_hours where
  // the weight is small. The budget is met. Weights falling with rank,
  // three requirements.
  Economy economy = exampleEconomy("built-in.toml");
  economy.welfare.criterion = WelfareCriterion::Weighted;
  economy.welfare.weightsRule = WeightsRule::Rank;
  int idle = 0;
  int atFloor = 0;
  for (const double required : {0.0, 0.05, 0.2}) {
    economy.government.revenuePerType = required;
    const auto run = unrefinedRun(economy);
    const ScheduleProblem problem = scheduleProblemOf(*run, false);
    const NonlinearSolution solution = solveSumFirstBest(problem, run->start);
    ASSERT_EQ(solution.status, SolverStatus::Solved) << required;
    const Preferences& preferences = *run->model.preferences;
    for (TypeIndex i = 1; i <= problem.typeCount(); ++i) {
      const double r = solution.budgetMultiplier * problem.mass(i) / problem.welfareWeight(i);
      const double most = incomeWithinHours(preferences.maxHours, run->n[i], preferences.maxHours);
      const double z = std::clamp(run->n[i] - 1.0 / r, 0.0, most);
      const double c = std::max(1.0 / r, preferences.minConsumption);
      idle += z == 0.0 ? 1 : 0;
      atFloor += c == preferences.minConsumption ? 1 : 0;
      EXPECT_NEAR(solution.allocation.c[i], c, 1e-13 * c) << i;
      EXPECT_NEAR(solution.allocation.z[i], z, 1e-13) << i;
    }
    EXPECT_NEAR(totalRevenue(solution.allocation, run->model.masses), problem.flatTaxRevenue, 1e-12)
        << required;
  }
  EXPECT_GT(idle, 0) << "some type's skill is below what it consumes: no income";
  EXPECT_GT(atFloor, 0) << "some type's weight leaves it the least consumption";
}

TEST(SumFirstBest, EqualsTheBandedMethodOnEveryExampleItSolves) {
  for (const char* name :
       {"built-in.toml", "data-file.toml", "exact-skills.toml", "isoelastic.toml",
        "no-income-effect.toml", "pareto-tail.toml", "revenue-requirement.toml",
        "skill-levels.toml", "us-earnings.toml", "wider-skills.toml"}) {
    const auto run = unrefinedRun(exampleEconomy(name));
    const ScheduleProblem problem = scheduleProblemOf(*run, false);
    const NonlinearSolution separable = solveSumFirstBest(problem, run->start);
    ASSERT_EQ(separable.status, SolverStatus::Solved) << name;
    const NonlinearSolution banded = solveRelaxationByInteriorPoint(problem, run->start);
    ASSERT_TRUE(banded.converged()) << name;
    EXPECT_NEAR(totalWelfare(separable.allocation, run->n, run->model),
                totalWelfare(banded.allocation, run->n, run->model), 1e-9)
        << name;
    EXPECT_NEAR(separable.budgetMultiplier, banded.budgetMultiplier,
                1e-8 * separable.budgetMultiplier)
        << name;
    for (TypeIndex i = 1; i <= problem.typeCount(); ++i) {
      EXPECT_NEAR(separable.allocation.c[i], banded.allocation.c[i], 1e-8) << name << " " << i;
      EXPECT_NEAR(separable.allocation.z[i], banded.allocation.z[i], 1e-8) << name << " " << i;
    }
    EXPECT_NEAR(totalRevenue(separable.allocation, run->model.masses), problem.flatTaxRevenue,
                1e-11)
        << name;
  }
}

TEST(SumFirstBest, LeavesWhatDoesNotSeparateToTheBandedMethod) {
  // A concave criterion and maximin are no weighted sum of utilities; a
  // consumption whose utility is a straight line has no best at a price
  // (all or nothing), and no multiplier meets the budget: none of them is
  // answered here, and none with a budget that does not hold.
  for (const char* name : {"inequality-averse.toml", "maximin.toml"}) {
    const auto run = unrefinedRun(exampleEconomy(name));
    EXPECT_EQ(solveSumFirstBest(scheduleProblemOf(*run, false), run->start).status,
              SolverStatus::SetupFailed)
        << name;
  }
  const auto run = unrefinedRun(exampleEconomy("quasi-linear.toml"));
  const NonlinearSolution solution = solveSumFirstBest(scheduleProblemOf(*run, false), run->start);
  EXPECT_FALSE(solution.converged()) << describeSolverStatus(solution.status);
  EXPECT_EQ(solveSumFirstBest(scheduleProblemOf(*run, true), run->start).status,
            SolverStatus::SetupFailed);
}

}  // namespace
}  // namespace optimal_tax
