// The first-best with a participation margin, solved type by type given the
// budget's multiplier: against the closed form of log-leisure types, against
// the general solver from many starts, and by a check that no type's part of
// the Lagrangian rises when any one of its unknowns moves, near or far.
#include "solver/participation_first_best.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "model/participation_margin.hpp"
#include "model/participation_measures.hpp"
#include "pipeline/model_run.hpp"
#include "report/economy_file.hpp"
#include "solver/nonlinear_solver.hpp"
#include "support/example_economy.hpp"

namespace optimal_tax {
namespace {

using testing::exampleEconomy;
using testing::unrefinedRun;

ScheduleProblem firstBestProblem(const ModelRun& run, double revenue) {
  ScheduleProblem problem;
  problem.n = run.n;
  problem.model = run.model;
  problem.flatTaxRevenue = revenue;
  problem.incentiveCompatible = false;
  return problem;
}

// Type i's part of the Lagrangian, w_i E_i + lambda m_i B_i, at its four
// unknowns (c, z, d, k).
double typeLagrangian(const ScheduleProblem& problem, TypeIndex i, double lambda,
                      const std::array<double, 4>& x) {
  const ParticipationMargin& margin = *problem.model.participation;
  const double u = bundleUtility(x[0], x[1], problem.n[i], problem.preferences());
  const double u0 = bundleUtility(x[2], 0.0, 1.0, problem.preferences());
  const ParticipationTerms f = margin.at(x[3]);
  const double expected = margin.expectedUtilityAtThreshold(u, u0, x[3]);
  const double revenue = f.share * (x[1] - x[0]) - f.idleShare * x[2];
  return problem.welfareWeight(i) * expected + lambda * problem.mass(i) * revenue;
}

// The types (at most three are listed) where moving one unknown, within its
// bounds, by a share of itself (0.1 % to 30 %), or the threshold by 0.01 to
// 3 cost scales or to the cost's location and 1, 3 and 10 scales either side
// of it, raises the type's part of the Lagrangian. Each part is concave in
// (c, z) and in d and single-peaked in k, so at the answer none does; a
// point where a type's threshold sits off its own condition (few of the type
// at work, its bundle then hardly mattering) is caught by the far moves.
std::string typesThatGain(const ScheduleProblem& problem, const NonlinearSolution& solution) {
  const double lambda = solution.budgetMultiplier;
  const ParticipationMargin& margin = *problem.model.participation;
  const double floor = problem.preferences().minConsumption;
  std::string found;
  int count = 0;
  for (TypeIndex i = 1; i <= problem.typeCount() && count < 3; ++i) {
    const std::array<double, 4> x = {solution.allocation.c[i], solution.allocation.z[i],
                                     solution.idleConsumption[i], solution.thresholds[i]};
    const double at = typeLagrangian(problem, i, lambda, x);
    const std::array<double, 4> low = {floor, margin.minHours * problem.n[i], floor, -1e300};
    const std::array<double, 4> high = {1e300, problem.preferences().maxHours * problem.n[i], 1e300,
                                        1e300};
    auto gainsAt = [&](int v, double value) {
      std::array<double, 4> moved = x;
      moved[v] = std::clamp(value, low[v], high[v]);
      return typeLagrangian(problem, i, lambda, moved) > at + 1e-13 * (1.0 + std::fabs(at));
    };
    bool gains = false;
    for (const double size : {1e-3, 1e-2, 0.1, 0.3, -1e-3, -1e-2, -0.1, -0.3}) {
      for (int v = 0; v < 4; ++v) {
        gains =
            gains ||
            gainsAt(v, x[v] + (v == 3 ? 10.0 * size * margin.costScale : size * std::fabs(x[v])));
      }
    }
    for (const double scales : {-10.0, -3.0, -1.0, 0.0, 1.0, 3.0, 10.0}) {
      gains = gains || gainsAt(3, margin.costMean + scales * margin.costScale);
    }
    if (gains) {
      if (!found.empty()) {
        found += ", ";
      }
      found += std::to_string(i);
      ++count;
    }
  }
  return found;
}

TEST(ParticipationFirstBest, LogLeisureTypesTakeTheirClosedForm) {
  // u = ln c + ln(1 - z/n): at price r, c = d = 1/r, z = n - 1/r within
  // min_hours n .. max_hours n, and as c = d the threshold is
  // k = u - u0 + r (z - c + d) = ln(1 - z/n) + r z, with r_i = lambda m_i /
  // w_i; the budget holds at the requirement. Requirements that leave the
  // least skilled at min_hours and that put every type inside.
  Economy economy;
  economy.skills.levels = {1.0, 2.0, 4.0};
  economy.welfare.criterion = WelfareCriterion::Weighted;
  economy.welfare.weights = {1.5, 1.0, 0.5};
  economy.participation =
      ParticipationOptions{ParticipationCosts::Logistic, 0.3, 0.2, 0.01, 0.0, {}};
  const auto run = unrefinedRun(economy);
  const Preferences& preferences = *run->model.preferences;
  int interior = 0;
  int atLeastHours = 0;
  for (const double revenue : {-0.3, 0.0, 0.4, 1.0, 2.0}) {
    const ScheduleProblem problem = firstBestProblem(*run, revenue);
    const NonlinearSolution solution =
        solveParticipationFirstBest(problem, run->start, run->flatTax.grant);
    ASSERT_EQ(solution.status, SolverStatus::Solved) << revenue;
    const double lambda = solution.budgetMultiplier;
    for (TypeIndex i = 1; i <= 3; ++i) {
      const double r = lambda * problem.mass(i) / problem.welfareWeight(i);
      const double n = run->n[i];
      const double z = std::clamp(n - 1.0 / r, 0.01 * n, preferences.maxHours * n);
      (z == n - 1.0 / r ? interior : atLeastHours) += 1;
      EXPECT_NEAR(solution.allocation.c[i], 1.0 / r, 1e-13) << i;
      EXPECT_NEAR(solution.idleConsumption[i], 1.0 / r, 1e-13) << i;
      EXPECT_NEAR(solution.allocation.z[i], z, 1e-13) << i;
      EXPECT_NEAR(solution.thresholds[i], std::log(1.0 - z / n) + r * z, 1e-12) << i;
    }
    EXPECT_NEAR(thresholdRevenue(solution.allocation, solution.idleConsumption, solution.thresholds,
                                 problem.model),
                revenue, 1e-14);
  }
  EXPECT_GT(interior, 3);
  EXPECT_GT(atLeastHours, 0);
}

TEST(ParticipationFirstBest, NoTypeGainsAndNoStartOfTheGeneralSolverDoesBetter) {
  // The example (isoelastic, weights by rank), the same with curvature 2 and
  // hours at least a tenth (a floor that binds), and the no-income-effect
  // form: every type at its own best given the multiplier, the budget held,
  // and welfare at least that of the general solver's answer from the
  // flat tax's allocation with the flat tax's transfer and half of it.
  struct Case {
    std::string label;
    Economy economy;
  };
  Economy example = exampleEconomy("participation.toml");
  example.skills.types = 40;
  Economy curved = example;
  curved.preferences.consumptionCurvature = 2.0;
  curved.participation.minHours = 0.1;
  Economy noIncomeEffect = example;
  noIncomeEffect.preferences.form = PreferenceForm::NoIncomeEffect;
  const Case cases[] = {{"example at 40 types", example},
                        {"curvature 2, min_hours 0.1", curved},
                        {"no income effect", noIncomeEffect}};
  for (const Case& c : cases) {
    const auto run = unrefinedRun(c.economy);
    const double revenue = participationRevenue(run->start, run->flatTax.grant, run->n, run->model);
    const ScheduleProblem problem = firstBestProblem(*run, revenue);
    const NonlinearSolution solution =
        solveParticipationFirstBest(problem, run->start, run->flatTax.grant);
    ASSERT_EQ(solution.status, SolverStatus::Solved) << c.label;
    EXPECT_EQ(typesThatGain(problem, solution), "") << c.label;
    const double types = problem.typeCount();
    EXPECT_NEAR(thresholdRevenue(solution.allocation, solution.idleConsumption, solution.thresholds,
                                 problem.model),
                revenue, 1e-13 * types)
        << c.label;
    const double welfare = thresholdWelfare(solution.allocation, solution.idleConsumption,
                                            solution.thresholds, run->n, run->model);
    for (const double share : {0.5, 1.0}) {
      const NonlinearSolution general =
          solveParticipationProblem(problem, run->start, share * run->flatTax.grant);
      if (general.converged()) {
        EXPECT_GE(welfare, thresholdWelfare(general.allocation, general.idleConsumption,
                                            general.thresholds, run->n, run->model) -
                               1e-9)
            << c.label << ", transfer times " << share;
      }
    }
  }
}

TEST(ParticipationFirstBest, TheCheckCatchesAThresholdLeftAtTheLowerReach) {
  // The fault the type-by-type solve avoids: one type's threshold where
  // almost nobody of it works, its other unknowns as they were.
  const auto run = unrefinedRun(exampleEconomy("participation.toml"));
  const ScheduleProblem problem = firstBestProblem(
      *run, participationRevenue(run->start, run->flatTax.grant, run->n, run->model));
  NonlinearSolution solution = solveParticipationFirstBest(problem, run->start, run->flatTax.grant);
  ASSERT_EQ(solution.status, SolverStatus::Solved);
  const ParticipationMargin& margin = *problem.model.participation;
  solution.thresholds[7] = margin.costMean - kThresholdReach * margin.costScale;
  EXPECT_EQ(typesThatGain(problem, solution), "7");
}

TEST(ParticipationFirstBest, SaysWhereItDoesNotApply) {
  // Without the margin it is not this problem; where consumption's utility
  // is a straight line (curvature 0) no type has a best bundle at a price
  // and the general solver is left to try.
  const auto plain = unrefinedRun(Economy::builtIn());
  EXPECT_EQ(solveParticipationFirstBest(firstBestProblem(*plain, 0.0), plain->start, 0.1).status,
            SolverStatus::SetupFailed);
  Economy linear = exampleEconomy("participation.toml");
  linear.preferences.consumptionCurvature = 0.0;
  const auto run = unrefinedRun(linear);
  const NonlinearSolution solution =
      solveParticipationFirstBest(firstBestProblem(*run, 0.0), run->start, run->flatTax.grant);
  EXPECT_FALSE(solution.converged()) << describeSolverStatus(solution.status);
}

}  // namespace
}  // namespace optimal_tax
