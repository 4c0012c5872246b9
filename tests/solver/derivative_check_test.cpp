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

SmallEconomy smallEconomy(const WelfareOptions& welfare, double leisureWeight) {
  Economy economy;
  economy.skills.levels = {0.6, 0.9, 1.3, 1.8, 2.6};
  economy.welfare = welfare;
  economy.preferences.leisureWeight = leisureWeight;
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
  struct Case {
    const char* why;
    WelfareOptions welfare;
    double leisureWeight;
  };
  const Case cases[] = {
      {"utilitarian", WelfareOptions{}, 1.0},
      {"inequality-averse, a heavier weight on leisure",
       WelfareOptions{WelfareCriterion::InequalityAverse, 2.0}, 1.7},
  };
  for (const Case& c : cases) {
    const SmallEconomy small = smallEconomy(c.welfare, c.leisureWeight);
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

}  // namespace
}  // namespace optimal_tax
