// The exact first and second derivatives both formulations hand to the
// solver, compared by the solver's own derivative checker with finite
// differences at the start of a small economy: any entry it flags fails.
#include <gtest/gtest.h>

#include <memory>

#include "pipeline/model_run.hpp"
#include "solver/nonlinear_solver.hpp"
#include "solver/solve_optimum.hpp"

namespace optimal_tax {
namespace {

// Five types, started from a point inside every bound and away from the
// kinks (the flat-tax allocation moved a little, so that no incentive
// constraint holds with equality).
struct SmallEconomy {
  std::unique_ptr<ModelRun> run;
  Allocation start;
};

SmallEconomy smallEconomy(const WelfareOptions& welfare, double leisureWeight,
                          const PreferenceOptions* isoelastic = nullptr,
                          const std::vector<double>& masses = {}) {
  Economy economy;
  economy.skills.levels = {0.6, 0.9, 1.3, 1.8, 2.6};
  economy.skills.weights = masses;
  economy.welfare = welfare;
  economy.preferences.leisureWeight = leisureWeight;
  if (isoelastic != nullptr) {
    economy.preferences = *isoelastic;
  }
  SmallEconomy small{std::make_unique<ModelRun>(economy), {}};
  computeModel(*small.run);
  small.start = small.run->start;
  for (TypeIndex i = 1; i <= 5; ++i) {
    small.start.c[i] += 0.01 * i;
    small.start.z[i] += 0.013 * i;
  }
  return small;
}

TEST(DerivativeCheck, BothFormulationsGiveExactDerivatives) {
  SolverOptions options;
  options.checkDerivatives = true;
  // Isoelastic preferences of three shapes: log consumption, curvature 2.5
  // with an elastic labour supply, and quasi-linear.
  PreferenceOptions isoLog;
  isoLog.form = PreferenceForm::Isoelastic;
  isoLog.maxHours = 4.0;
  PreferenceOptions isoCurved = isoLog;
  isoCurved.consumptionCurvature = 2.5;
  isoCurved.labourElasticity = 1.6;
  isoCurved.labourWeight = 0.7;
  PreferenceOptions isoLinear = isoLog;
  isoLinear.consumptionCurvature = 0.0;
  struct Case {
    const char* why;
    WelfareOptions welfare;
    double leisureWeight;
    const PreferenceOptions* isoelastic;
    std::vector<double> masses = {};
  };
  const Case cases[] = {
      {"utilitarian", WelfareOptions{}, 1.0, nullptr},
      {"inequality-averse, a heavier weight on leisure",
       WelfareOptions{WelfareCriterion::InequalityAverse, 2.0, {}}, 1.7, nullptr},
      {"isoelastic, log consumption", WelfareOptions{}, 1.0, &isoLog},
      {"isoelastic, curvature 2.5, inequality-averse",
       WelfareOptions{WelfareCriterion::InequalityAverse, 1.5, {}}, 1.0, &isoCurved},
      {"isoelastic, quasi-linear", WelfareOptions{}, 1.0, &isoLinear},
      // Types of unequal mass and social weight: the weights in the
      // objective, the masses in the budget row; maximin's epigraph rows.
      {"unequal masses, inequality-averse",
       WelfareOptions{WelfareCriterion::InequalityAverse, 1.5, {}},
       1.0,
       nullptr,
       {4, 1, 2, 0.5, 1}},
      {"social weights over unequal masses",
       WelfareOptions{WelfareCriterion::Weighted, 1.0, {2.0, 1.5, 1.0, 0.5, 0.0}},
       1.0,
       nullptr,
       {1, 3, 2, 2, 1}},
      {"maximin",
       WelfareOptions{WelfareCriterion::Maximin, 1.0, {}},
       1.2,
       nullptr,
       {3, 1, 1, 1, 2}},
      {"maximin, isoelastic with curvature", WelfareOptions{WelfareCriterion::Maximin, 1.0, {}},
       1.0, &isoCurved},
  };
  for (const Case& c : cases) {
    const SmallEconomy small = smallEconomy(c.welfare, c.leisureWeight, c.isoelastic, c.masses);
    const ScheduleProblem secondBest = scheduleProblemOf(*small.run, true);
    const ScheduleProblem firstBest = scheduleProblemOf(*small.run, false);
    EXPECT_EQ(solveScheduleProblem(secondBest, small.start, options).derivativeErrors, 0)
        << c.why << ": in bundles, second-best";
    EXPECT_EQ(solveScheduleProblem(firstBest, small.start, options).derivativeErrors, 0)
        << c.why << ": in bundles, first-best";
    EXPECT_EQ(solveRelaxedScheduleProblem(secondBest, small.start, options).derivativeErrors, 0)
        << c.why << ": in utilities";
  }
}

// The participation terms: each type's share working and expected utility
// couple its bundle with the transfer, in the objective and in the budget,
// and the first-best adds each type's threshold and non-workers'
// consumption. Costs spread widely enough that every share lies well
// inside 0..1, where every derivative matters.
TEST(DerivativeCheck, ParticipationTermsAreExact) {
  SolverOptions options;
  options.checkDerivatives = true;
  PreferenceOptions isoCurved;
  isoCurved.form = PreferenceForm::Isoelastic;
  isoCurved.maxHours = 4.0;
  isoCurved.consumptionCurvature = 2.5;
  isoCurved.labourElasticity = 1.6;
  isoCurved.labourWeight = 0.7;
  PreferenceOptions noIncomeEffect = isoCurved;
  noIncomeEffect.form = PreferenceForm::NoIncomeEffect;
  noIncomeEffect.consumptionCurvature = 1.5;
  struct Case {
    const char* why;
    WelfareOptions welfare;
    const PreferenceOptions* preferences;
    std::vector<double> masses = {};
  };
  const Case cases[] = {
      {"log-leisure, utilitarian", WelfareOptions{}, nullptr},
      {"social weights over unequal masses",
       WelfareOptions{WelfareCriterion::Weighted, 1.0, {2.0, 1.5, 1.0, 0.5, 0.25}},
       nullptr,
       {1, 3, 2, 2, 1}},
      {"isoelastic, curvature 2.5", WelfareOptions{}, &isoCurved},
      {"no income effect", WelfareOptions{}, &noIncomeEffect},
  };
  for (const Case& c : cases) {
    Economy economy;
    economy.skills.levels = {0.6, 0.9, 1.3, 1.8, 2.6};
    economy.skills.weights = c.masses;
    economy.welfare = c.welfare;
    if (c.preferences != nullptr) {
      economy.preferences = *c.preferences;
    }
    economy.participation =
        ParticipationOptions{ParticipationCosts::Logistic, 0.2, 0.5, 0.05, 0.0, {}};
    ModelRun run(economy);
    ASSERT_EQ(computeModel(run), RunStatus::Completed) << c.why;
    Allocation start = run.start;
    for (TypeIndex i = 1; i <= 5; ++i) {
      start.c[i] += 0.01 * i;
      start.z[i] += 0.013 * i;
    }
    const double transfer = 1.1 * run.flatTax.grant;
    ScheduleProblem problem = scheduleProblemOf(run, true);
    EXPECT_EQ(solveParticipationProblem(problem, start, transfer, options).derivativeErrors, 0)
        << c.why << ": second-best";
    // The reform: the revenue as objective, a floor on each expected utility.
    ScheduleProblem reform = problem;
    reform.levelFloors = perType(5);
    EXPECT_EQ(solveParticipationProblem(reform, start, transfer, options).derivativeErrors, 0)
        << c.why << ": reform";
    problem.incentiveCompatible = false;
    EXPECT_EQ(solveParticipationProblem(problem, start, transfer, options).derivativeErrors, 0)
        << c.why << ": first-best";
  }
}

}  // namespace
}  // namespace optimal_tax
