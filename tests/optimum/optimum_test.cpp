// The optimum solved directly, held to answers known without the solver: a
// two-type economy searched on a fine grid, the first-best in closed form,
// finite differences for the budget's multiplier, and the order
// flat tax <= refined <= optimum <= first-best on every example economy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

#include "model/participation_measures.hpp"
#include "model/schedule_measures.hpp"
#include "model/schedule_rates.hpp"
#include "optimum/schedule_check.hpp"
#include "report/economy_file.hpp"
#include "solver/nonlinear_solver.hpp"
#include "solver/solve_optimum.hpp"
#include "support/built_in_run.hpp"

namespace optimal_tax {
namespace {

namespace fs = std::filesystem;
using testing::builtInRun;

const OptimumReport& builtInOptimum() {
  static const OptimumReport report = solveOptimum(builtInRun());
  return report;
}

TEST(Optimum, TheBuiltInOptimumPassesTheCheckAndBeatsTheRefinement) {
  const ModelRun& run = builtInRun();
  const OptimumResult& optimum = builtInOptimum().secondBest;
  ASSERT_EQ(optimum.status, OptimumStatus::Solved) << optimum.solverMessage;
  EXPECT_TRUE(optimum.check.passed);
  EXPECT_LE(optimum.check.largestViolation, kViolationTolerance);
  EXPECT_TRUE(optimum.check.incomeRises);
  const double flat = totalWelfare(run.start, run.n, run.model);
  const double refined = totalWelfare(run.allocation, run.n, run.model);
  EXPECT_GE(optimum.welfare - refined, 0.025) << "a schedule at least 0.025 better exists";
  const double share = (refined - flat) / (optimum.welfare - flat);
  EXPECT_NEAR(share, 0.90, 0.01) << "the refinement collects about 90 % of the gain";
  EXPECT_GT(builtInOptimum().firstBest.welfare, optimum.welfare);
}

TEST(Optimum, BothStartsAndTheConvexRelaxationReachTheSameOptimum) {
  // The report's answer is the relaxation's, certified global; the full
  // problem solved from either start (a local solve) finds no better one.
  const ModelRun& run = builtInRun();
  ScheduleProblem problem;
  problem.n = run.n;
  problem.flatTaxRevenue = totalRevenue(run.start);
  const NonlinearSolution fromRefined = solveScheduleProblem(problem, run.allocation);
  const NonlinearSolution fromFlat = solveScheduleProblem(problem, run.start);
  const NonlinearSolution relaxed = solveRelaxedScheduleProblem(problem, run.start);
  ASSERT_TRUE(fromRefined.converged() && fromFlat.converged() && relaxed.converged());
  const double welfare = totalWelfare(relaxed.allocation, run.n, run.model);
  EXPECT_NEAR(totalWelfare(fromRefined.allocation, run.n, run.model), welfare, 1e-9);
  EXPECT_NEAR(totalWelfare(fromFlat.allocation, run.n, run.model), welfare, 1e-9);
  EXPECT_TRUE(checkSchedule(scheduleProblemOf(run, true), relaxed.allocation).passed);
  const OptimumResult& optimum = builtInOptimum().secondBest;
  EXPECT_TRUE(optimum.global);
  EXPECT_NEAR(optimum.welfare, welfare, 1e-9);
  EXPECT_NEAR(optimum.budgetMultiplier, relaxed.budgetMultiplier, 1e-6);
}

TEST(Optimum, ARelaxedAnswerBreakingALeftOutConstraintFallsBackToTheFullProblem) {
  // The relaxation has no consumption floor; it gives the lowest type about
  // 0.2124. With a floor of 0.215 its answer fails the check, and the full
  // problem (which has the floor) is solved instead: a local optimum, not
  // certified global, below the relaxation's welfare and on the floor.
  ModelRun run = builtInRun();
  run.economy.preferences.minConsumption = 0.215;
  run.model = Model(run.economy);
  ScheduleProblem problem;
  problem.n = run.n;
  problem.model = run.model;
  problem.flatTaxRevenue = totalRevenue(run.start);
  const NonlinearSolution relaxed = solveRelaxedScheduleProblem(problem, run.allocation);
  ASSERT_TRUE(relaxed.converged());
  ASSERT_LT(relaxed.allocation.c[1], 0.215);
  EXPECT_FALSE(checkSchedule(scheduleProblemOf(run, true), relaxed.allocation).passed);
  const OptimumResult optimum = solveSecondBest(run);
  ASSERT_EQ(optimum.status, OptimumStatus::Solved) << optimum.solverMessage;
  EXPECT_FALSE(optimum.global);
  EXPECT_NEAR(optimum.allocation.c[1], 0.215, 1e-7);
  // The relaxation's welfare, valued without the floor it ignored.
  const double relaxedWelfare = totalWelfare(relaxed.allocation, run.n, builtInRun().model);
  EXPECT_LT(optimum.welfare, relaxedWelfare);
}

TEST(Optimum, TheBudgetMultiplierIsTheWelfareOfOneMoreUnitOfRevenue) {
  // Requiring a little more revenue costs welfare at the rate of the multiplier.
  const ModelRun& run = builtInRun();
  ScheduleProblem problem;
  problem.n = run.n;
  const double delta = 1e-4;
  problem.flatTaxRevenue = -delta;
  const NonlinearSolution below = solveScheduleProblem(problem, run.start);
  problem.flatTaxRevenue = delta;
  const NonlinearSolution above = solveScheduleProblem(problem, run.start);
  ASSERT_TRUE(below.converged() && above.converged());
  const double slope = (totalWelfare(below.allocation, run.n, run.model) -
                        totalWelfare(above.allocation, run.n, run.model)) /
                       (2 * delta);
  EXPECT_NEAR(builtInOptimum().secondBest.budgetMultiplier, slope, 1e-4);
  EXPECT_GT(slope, 0.0);
}

// The first-best of the utilitarian economy with beta = 1 in closed form:
// every type consumes 1/lambda, and works until 1/(n - z) = lambda, that is
// z = n - 1/lambda, within 0..max_hours n; lambda balances the budget
// sum z - N / lambda = R, found by bisection.
Allocation closedFormFirstBest(const SkillTable& n, double required, double maxHours) {
  const int types = static_cast<int>(n.size()) - 1;
  auto incomeAt = [&](TypeIndex i, double lambda) {
    return std::clamp(n[i] - 1.0 / lambda, 0.0, maxHours * n[i]);
  };
  auto surplus = [&](double lambda) {
    double revenue = -types / lambda;
    for (TypeIndex i = 1; i <= types; ++i) {
      revenue += incomeAt(i, lambda);
    }
    return revenue - required;
  };
  double lo = 1e-3;
  double hi = 1e3;
  for (int k = 0; k < 200; ++k) {
    const double middle = 0.5 * (lo + hi);
    (surplus(middle) < 0.0 ? lo : hi) = middle;
  }
  const double lambda = 0.5 * (lo + hi);
  Allocation x(types);
  for (TypeIndex i = 1; i <= types; ++i) {
    x.c[i] = 1.0 / lambda;
    x.z[i] = incomeAt(i, lambda);
  }
  return x;
}

TEST(FirstBest, MatchesTheClosedFormWithCorners) {
  struct Case {
    const char* why;
    SkillTable n;
    double required;
  };
  const Case cases[] = {
      {"the built-in skills", builtInRun().n, 0.0},
      {"a skill too low to work: a corner at zero income", {0.0, 0.05, 0.8, 1.0, 2.5}, 0.0},
      {"a revenue requirement", {0.0, 0.5, 0.8, 1.0, 2.5}, 0.4},
  };
  for (const Case& c : cases) {
    ScheduleProblem problem;
    problem.n = c.n;
    problem.flatTaxRevenue = c.required;
    problem.incentiveCompatible = false;
    Allocation start(problem.typeCount());
    for (TypeIndex i = 1; i <= problem.typeCount(); ++i) {
      start.c[i] = 0.3;
      start.z[i] = 0.3 * c.n[i];
    }
    const NonlinearSolution solved = solveScheduleProblem(problem, start);
    ASSERT_TRUE(solved.converged()) << c.why << ": " << describeSolverStatus(solved.status);
    const Allocation exact = closedFormFirstBest(c.n, c.required, 0.99);
    for (TypeIndex i = 1; i <= problem.typeCount(); ++i) {
      EXPECT_NEAR(solved.allocation.c[i], exact.c[i], 1e-7) << c.why << ", type " << i;
      EXPECT_NEAR(solved.allocation.z[i], exact.z[i], 1e-7) << c.why << ", type " << i;
    }
  }
}

// The two-type second-best, half derived and half searched. For given
// incomes z1 <= z2 the budget fixes c1 + c2 = S = z1 + z2 - R, and the two
// incentive constraints are bounds on the ratio r = c2 / c1:
//   type 2 keeps its bundle:  c2 (1 - z2/n2) >= c1 (1 - z1/n2),  r >= a;
//   type 1 keeps its bundle:  c1 (1 - z1/n1) >= c2 (1 - z2/n1),  r <= b.
// ln c1 + ln c2 with c1 + c2 = S peaks at r = 1, so the best r is 1 clamped
// to [a, b]. What remains is a search over (z1, z2) on a grid, zoomed in on
// its best point until the cells are far below the solver's tolerance.
struct TwoTypeOptimum {
  double welfare = -1e300;
  double z1 = 0.0;
  double z2 = 0.0;
  double c1 = 0.0;
  double c2 = 0.0;
};

// The search for utilities ln c - v(z/n) (v the disutility of a type's
// hours): for given incomes the bounds on r are a = exp(v(z2/n2) - v(z1/n2))
// and, where type 1 could take type 2's bundle at all, b = exp(v(z2/n1) -
// v(z1/n1)). Incomes are searched from 0 to twice reach times the skill.
struct TwoTypeShape {
  std::function<double(double)> disutility;      // v(l)
  std::function<bool(double, double)> earnable;  // whether income z lies within skill n's reach
  double maxHours;
  double reach;
  double minConsumption;
};

TwoTypeOptimum twoTypeGridSearch(double n1, double n2, const TwoTypeShape& shape) {
  const auto& v = shape.disutility;
  auto evaluate = [&](double z1, double z2, TwoTypeOptimum& out) {
    if (z1 < 0.0 || z2 < z1 || z1 > shape.maxHours * n1 || z2 > shape.maxHours * n2) {
      return false;
    }
    const double total = z1 + z2;
    const double a = std::exp(v(z2 / n2) - v(z1 / n2));
    const double b = shape.earnable(z2, n1) ? std::exp(v(z2 / n1) - v(z1 / n1)) : 1e300;
    if (a > b) {
      return false;
    }
    const double r = std::clamp(1.0, a, b);
    out.c1 = total / (1.0 + r);
    out.c2 = total * r / (1.0 + r);
    if (out.c1 < shape.minConsumption || out.c2 < shape.minConsumption) {
      return false;
    }
    out.z1 = z1;
    out.z2 = z2;
    out.welfare = std::log(out.c1) - v(z1 / n1) + std::log(out.c2) - v(z2 / n2);
    return true;
  };
  TwoTypeOptimum best;
  double centre1 = shape.reach * n1;
  double centre2 = shape.reach * n2;
  double half1 = shape.reach * n1;
  double half2 = shape.reach * n2;
  for (int zoom = 0; zoom < 8; ++zoom) {
    const int steps = 200;
    for (int i = 0; i <= steps; ++i) {
      for (int j = 0; j <= steps; ++j) {
        TwoTypeOptimum candidate;
        if (evaluate(centre1 - half1 + 2 * half1 * i / steps,
                     centre2 - half2 + 2 * half2 * j / steps, candidate) &&
            candidate.welfare > best.welfare) {
          best = candidate;
        }
      }
    }
    centre1 = best.z1;
    centre2 = best.z2;
    half1 *= 0.1;
    half2 *= 0.1;
  }
  return best;
}

// Log-leisure, beta = 1: v(l) = -ln(1 - l), and a bundle lies within a
// type's reach below a whole day's income (where the solver's upward
// constraint is defined).
TwoTypeOptimum twoTypeGridSearch(double n1, double n2) {
  return twoTypeGridSearch(n1, n2,
                           TwoTypeShape{[](double l) { return -std::log(1.0 - l); },
                                        [](double z, double n) { return z < n; }, 0.99, 0.5, 0.01});
}

// Isoelastic with log consumption: v(l) = w l^(1+1/e)/(1+1/e); hours are no
// share of a day, so incomes are searched up to twice the skill.
TwoTypeOptimum twoTypeIsoelasticGridSearch(double n1, double n2, const PreferenceOptions& p) {
  const HoursDisutility v{p.labourElasticity, p.labourWeight};
  return twoTypeGridSearch(n1, n2,
                           TwoTypeShape{[v](double l) { return v.at(l).value; },
                                        [&p](double z, double n) { return z <= p.maxHours * n; },
                                        p.maxHours, 1.0, p.minConsumption});
}

TEST(SecondBest, TwoIsoelasticTypesMatchTheDerivedOptimum) {
  struct Case {
    const char* why;
    double n1;
    double n2;
    double elasticity;
  };
  const Case cases[] = {
      {"skills 0.6 and 1.5, elasticity 0.5", 0.6, 1.5, 0.5},
      {"close skills, elasticity 1", 0.9, 1.1, 1.0},
      {"far apart, elasticity 0.25", 0.4, 2.5, 0.25},
  };
  for (const Case& c : cases) {
    ScheduleProblem problem;
    problem.n = {0.0, c.n1, c.n2};
    PreferenceOptions options;
    options.form = PreferenceForm::Isoelastic;
    options.labourElasticity = c.elasticity;
    options.maxHours = 5.0;
    problem.model.preferences = makePreferences(options);
    const TwoTypeOptimum expected = twoTypeIsoelasticGridSearch(c.n1, c.n2, options);
    Allocation start(2);
    start.c = {0.0, 0.3 * c.n1 + 0.05, 0.3 * c.n2};
    start.z = {0.0, 0.3 * c.n1, 0.3 * c.n2};
    for (const bool relaxedForm : {false, true}) {
      const std::string form = relaxedForm ? ", relaxation" : ", full problem";
      const NonlinearSolution solved = relaxedForm ? solveRelaxedScheduleProblem(problem, start)
                                                   : solveScheduleProblem(problem, start);
      ASSERT_TRUE(solved.converged())
          << c.why << form << ": " << describeSolverStatus(solved.status);
      const Allocation& x = solved.allocation;
      const double welfare = bundleUtility(x.c[1], x.z[1], c.n1, problem.preferences()) +
                             bundleUtility(x.c[2], x.z[2], c.n2, problem.preferences());
      EXPECT_NEAR(welfare, expected.welfare, 1e-9) << c.why << form;
      EXPECT_NEAR(x.c[1], expected.c1, 1e-5) << c.why << form;
      EXPECT_NEAR(x.c[2], expected.c2, 1e-5) << c.why << form;
      EXPECT_NEAR(x.z[1], expected.z1, 1e-5) << c.why << form;
      EXPECT_NEAR(x.z[2], expected.z2, 1e-5) << c.why << form;
      // No distortion at the top: v'(z2/n2) = n2 U'(c2) = n2 / c2.
      EXPECT_NEAR(*marginalWedge(x.c[2], x.z[2], c.n2, problem.preferences()), 0.0, 1e-6)
          << c.why << form;
    }
  }
}

// Two types without an income effect, derived by hand. With the levels
// x_i = c_i - v(z_i/n_i) (u = U(x)) the budget is x1 + x2 = S(z1, z2) =
// z1 - v(z1/n1) + z2 - v(z2/n2) - R, and the high type keeps its bundle
// when x2 >= x1 + D(z1), D = v(z1/n1) - v(z1/n2) > 0. U(x1) + U(x2) with
// x1 + x2 = S peaks at x1 = x2, so the constraint binds:
// x1 = (S - D)/2, x2 = (S + D)/2. The top income enters S alone: it is
// undistorted, v'(z2/n2) = n2, l2 = (n2/w)^e. What remains is one
// dimension, z1, searched by golden sections.
struct TwoTypeNoIncomeEffect {
  double z1;
  double z2;
  double c1;
  double c2;
  double welfare;
};

TwoTypeNoIncomeEffect twoTypesWithoutIncomeEffect(double n1, double n2, double curvature,
                                                  double elasticity) {
  const HoursDisutility v{elasticity, 1.0};
  const ConsumptionUtility U{curvature};
  const double z2 = n2 * std::pow(n2, elasticity);
  const double rest = z2 - v.at(z2 / n2).value;
  auto levels = [&](double z1) {
    const double S = z1 - v.at(z1 / n1).value + rest;
    const double D = v.at(z1 / n1).value - v.at(z1 / n2).value;
    return std::pair<double, double>{(S - D) / 2.0, (S + D) / 2.0};
  };
  auto welfare = [&](double z1) {
    const auto [x1, x2] = levels(z1);
    return U.at(x1).value + U.at(x2).value;
  };
  double lo = 0.0;
  double hi = n1 * std::pow(n1, elasticity);  // more than the low type would earn undistorted
  const double golden = (std::sqrt(5.0) - 1.0) / 2.0;
  for (int k = 0; k < 200; ++k) {
    const double a = hi - golden * (hi - lo);
    const double b = lo + golden * (hi - lo);
    (welfare(a) < welfare(b) ? lo : hi) = welfare(a) < welfare(b) ? a : b;
  }
  const double z1 = 0.5 * (lo + hi);
  const auto [x1, x2] = levels(z1);
  return TwoTypeNoIncomeEffect{z1, z2, x1 + v.at(z1 / n1).value, x2 + v.at(z2 / n2).value,
                               welfare(z1)};
}

TEST(SecondBest, TwoTypesWithoutAnIncomeEffectMatchTheDerivedOptimum) {
  struct Case {
    double n1;
    double n2;
    double curvature;
    double elasticity;
  };
  const Case cases[] = {
      {0.6, 1.5, 1.0, 0.5}, {0.9, 1.1, 2.0, 1.0}, {0.4, 2.5, 0.5, 0.25}, {0.7, 1.3, 3.0, 0.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "skills " << c.n1 << ", " << c.n2 << "; curvature "
                                      << c.curvature << ", elasticity " << c.elasticity);
    const TwoTypeNoIncomeEffect expected =
        twoTypesWithoutIncomeEffect(c.n1, c.n2, c.curvature, c.elasticity);
    PreferenceOptions options;
    options.form = PreferenceForm::NoIncomeEffect;
    options.consumptionCurvature = c.curvature;
    options.labourElasticity = c.elasticity;
    options.maxHours = 5.0;
    ScheduleProblem problem;
    problem.n = {0.0, c.n1, c.n2};
    problem.model.preferences = makePreferences(options);
    const Preferences& p = problem.preferences();
    // The low type would not take the high type's bundle: the upward
    // constraint the derivation left out is slack.
    ASSERT_GT(p.utility(expected.c1, expected.z1 / c.n1),
              p.utility(expected.c2, expected.z2 / c.n1));
    Allocation start(2);
    start.c = {0.0, 0.3 * c.n1 + 0.05, 0.3 * c.n2};
    start.z = {0.0, 0.3 * c.n1, 0.3 * c.n2};
    for (const bool relaxedForm : {false, true}) {
      SCOPED_TRACE(relaxedForm ? "relaxation" : "full problem");
      const NonlinearSolution solved = relaxedForm ? solveRelaxedScheduleProblem(problem, start)
                                                   : solveScheduleProblem(problem, start);
      ASSERT_TRUE(solved.converged()) << describeSolverStatus(solved.status);
      const Allocation& x = solved.allocation;
      EXPECT_NEAR(bundleUtility(x.c[1], x.z[1], c.n1, p) + bundleUtility(x.c[2], x.z[2], c.n2, p),
                  expected.welfare, 1e-9);
      EXPECT_NEAR(x.z[1], expected.z1, 1e-5);
      EXPECT_NEAR(x.z[2], expected.z2, 1e-5);
      EXPECT_NEAR(x.c[1], expected.c1, 1e-5);
      EXPECT_NEAR(x.c[2], expected.c2, 1e-5);
      // No distortion at the top, a distorted bottom.
      EXPECT_NEAR(*marginalWedge(x.c[2], x.z[2], c.n2, p), 0.0, 1e-6);
      EXPECT_GT(*marginalWedge(x.c[1], x.z[1], c.n1, p), 0.01);
    }
  }
}

TEST(SecondBest, TwoTypesMatchTheDerivedOptimum) {
  struct Case {
    const char* why;
    double n1;
    double n2;
  };
  const Case cases[] = {
      {"skills 0.6 and 1.5", 0.6, 1.5},
      {"close skills", 0.9, 1.1},
      {"far apart: the high type earns more than the low type's skill", 0.3, 3.0},
  };
  for (const Case& c : cases) {
    const TwoTypeOptimum expected = twoTypeGridSearch(c.n1, c.n2);
    ScheduleProblem problem;
    problem.n = {0.0, c.n1, c.n2};
    Allocation start(2);
    start.c = {0.0, 0.3 * c.n1 + 0.05, 0.3 * c.n2};
    start.z = {0.0, 0.3 * c.n1, 0.3 * c.n2};
    // The full problem, and its convex relaxation (whose answer here keeps
    // the upward constraint it leaves out).
    for (const bool relaxedForm : {false, true}) {
      const std::string form = relaxedForm ? ", relaxation" : ", full problem";
      const NonlinearSolution solved = relaxedForm ? solveRelaxedScheduleProblem(problem, start)
                                                   : solveScheduleProblem(problem, start);
      ASSERT_TRUE(solved.converged())
          << c.why << form << ": " << describeSolverStatus(solved.status);
      const Allocation& x = solved.allocation;
      const Preferences& preferences = problem.preferences();
      const double welfare = bundleUtility(x.c[1], x.z[1], c.n1, preferences) +
                             bundleUtility(x.c[2], x.z[2], c.n2, preferences);
      EXPECT_NEAR(welfare, expected.welfare, 1e-9) << c.why << form;
      EXPECT_NEAR(x.c[1], expected.c1, 1e-5) << c.why << form;
      EXPECT_NEAR(x.c[2], expected.c2, 1e-5) << c.why << form;
      EXPECT_NEAR(x.z[1], expected.z1, 1e-5) << c.why << form;
      EXPECT_NEAR(x.z[2], expected.z2, 1e-5) << c.why << form;
      // The familiar shape: no distortion at the top. The high type's marginal
      // rate is zero, 1/c2 = 1/(n2 - z2), so c2 = n2 - z2.
      EXPECT_NEAR(x.c[2], c.n2 - x.z[2], 1e-6) << c.why << form;
    }
  }
}

TEST(Optimum, OnEveryExampleLiesBetweenTheRefinementAndTheFirstBestWithNoDistortionAtTheTop) {
  for (const auto& entry : fs::directory_iterator(OPTIMAL_TAX_EXAMPLES_DIR)) {
    if (entry.path().extension() != ".toml") {
      continue;
    }
    SCOPED_TRACE(entry.path().filename().string());
    const EconomyFileResult read = readEconomyFile(entry.path());
    ASSERT_FALSE(read.error.has_value()) << *read.error;
    const Economy& economy = read.economy;
    const auto run = std::make_unique<ModelRun>(economy);
    ASSERT_EQ(computeModel(*run), RunStatus::Completed);
    const OptimumReport report = solveOptimum(*run);
    ASSERT_EQ(report.secondBest.status, OptimumStatus::Solved) << report.secondBest.solverMessage;
    ASSERT_TRUE(report.firstBest.solved) << report.firstBest.solverMessage;
    // With participation, the expected utilities with the flat tax's transfer.
    const double refined = welfareOf(run->allocation, run->flatTax.grant, run->n, run->model);
    const double slack = 1e-9 * std::fabs(refined);
    EXPECT_GE(report.secondBest.welfare, refined - slack);
    EXPECT_LE(report.secondBest.welfare, report.firstBest.welfare + slack);
    // The top type works undistorted: its wedge is zero.
    const Allocation& x = report.secondBest.allocation;
    const TypeIndex top = economy.typeCount();
    const Preferences& preferences = *run->model.preferences;
    EXPECT_NEAR(*marginalWedge(x.c[top], x.z[top], run->n[top], preferences), 0.0, 1e-6);
    // Quasi-linear and utilitarian: a unit of consumption is worth the same
    // to everybody, so nobody is distorted at all.
    if (economy.preferences.form != PreferenceForm::LogLeisure &&
        economy.preferences.consumptionCurvature == 0.0 &&
        economy.welfare.criterion == WelfareCriterion::Utilitarian) {
      for (TypeIndex i = 1; i <= top; ++i) {
        EXPECT_NEAR(*marginalWedge(x.c[i], x.z[i], run->n[i], preferences), 0.0, 1e-6)
            << "type " << i;
      }
    }
  }
}

TEST(OptimumCheck, CatchesEnvyABrokenBudgetFallingIncomeAndBounds) {
  const ModelRun& run = builtInRun();
  const Allocation& good = builtInOptimum().secondBest.allocation;
  ASSERT_TRUE(checkSchedule(scheduleProblemOf(run, true), good).passed);
  struct Case {
    const char* why;
    void (*spoil)(Allocation&);
  };
  const Case cases[] = {
      {"a type given more: its neighbours envy it", [](Allocation& x) { x.c[50] += 0.01; }},
      {"the budget no longer holds",
       [](Allocation& x) {
         x.c[1] -= 1e-3;
         x.c[2] -= 1e-3;
       }},
      {"income falls", [](Allocation& x) { std::swap(x.z[30], x.z[31]); }},
      {"consumption below the floor", [](Allocation& x) { x.c[1] = 0.005; }},
  };
  for (const Case& c : cases) {
    Allocation spoiled = good;
    c.spoil(spoiled);
    EXPECT_FALSE(checkSchedule(scheduleProblemOf(run, true), spoiled).passed) << c.why;
  }
}

// Every type given the same bundle (c, z) that raises the flat tax's revenue:
// nobody envies anybody, income never falls. Each case below breaks exactly
// one clause of the check, so that every clause is shown to count.
Allocation pooled(const ModelRun& run, double income) {
  const int types = run.economy.typeCount();
  const double perType = totalRevenue(run.start) / types;
  Allocation x(types);
  for (TypeIndex i = 1; i <= types; ++i) {
    x.z[i] = income;
    x.c[i] = income - perType;
  }
  return x;
}

TEST(OptimumCheck, EachClauseAloneFailsTheCheck) {
  const ModelRun& run = builtInRun();
  const Allocation sound = pooled(run, 0.2);
  const OptimumCheck passes = checkSchedule(scheduleProblemOf(run, true), sound);
  ASSERT_TRUE(passes.passed) << passes.largestViolation << " " << passes.budgetGap;

  // Income falls by a hair from type 40 to 41, consumption with it: no envy
  // beyond the tolerance, the budget held, every bound kept.
  Allocation falling = sound;
  falling.z[41] -= 1e-10;
  falling.c[41] -= 1e-10;
  const OptimumCheck fallingCheck = checkSchedule(scheduleProblemOf(run, true), falling);
  EXPECT_FALSE(fallingCheck.incomeRises);
  EXPECT_TRUE(fallingCheck.withinBounds);
  EXPECT_LE(fallingCheck.largestViolation, kViolationTolerance);
  EXPECT_FALSE(fallingCheck.passed) << "income that falls fails the check on its own";

  // Everybody at the lowest type's most hours, and a hair beyond: only type
  // 1 breaks its hours bound.
  const Allocation overworked = pooled(run, run.economy.preferences.maxHours * run.n[1] + 1e-12);
  const OptimumCheck hoursCheck = checkSchedule(scheduleProblemOf(run, true), overworked);
  EXPECT_FALSE(hoursCheck.withinBounds);
  EXPECT_TRUE(hoursCheck.incomeRises);
  EXPECT_LE(hoursCheck.largestViolation, kViolationTolerance);
  EXPECT_LE(std::fabs(hoursCheck.budgetGap), kBudgetTolerancePerType * 100);
  EXPECT_FALSE(hoursCheck.passed) << "hours beyond the bound fail the check on its own";
  const Allocation atTheBound = pooled(run, run.economy.preferences.maxHours * run.n[1]);
  EXPECT_TRUE(checkSchedule(scheduleProblemOf(run, true), atTheBound).passed)
      << "the bound itself is allowed";

  // Consumption just below the floor for everybody.
  const Allocation hungry = pooled(run, 0.0099 + totalRevenue(run.start) / 100);
  const OptimumCheck floorCheck = checkSchedule(scheduleProblemOf(run, true), hungry);
  EXPECT_FALSE(floorCheck.withinBounds);
  EXPECT_TRUE(floorCheck.incomeRises);
  EXPECT_FALSE(floorCheck.passed);

  // The budget alone: every consumption a little lower.
  Allocation thrifty = sound;
  for (TypeIndex i = 1; i <= 100; ++i) {
    thrifty.c[i] -= 1e-8;
  }
  const OptimumCheck budgetCheck = checkSchedule(scheduleProblemOf(run, true), thrifty);
  EXPECT_TRUE(budgetCheck.withinBounds && budgetCheck.incomeRises);
  EXPECT_LE(budgetCheck.largestViolation, kViolationTolerance);
  EXPECT_FALSE(budgetCheck.passed);
}

TEST(BetterAnswer, RanksCheckedAboveConvergedAboveFailedThenByWelfare) {
  auto answer = [](OptimumStatus status, double welfare) {
    OptimumResult result;
    result.status = status;
    result.welfare = welfare;
    return result;
  };
  const OptimumResult high = answer(OptimumStatus::Solved, -40.0);
  const OptimumResult low = answer(OptimumStatus::Solved, -41.0);
  EXPECT_TRUE(betterAnswer(high, low)) << "the higher welfare wins";
  EXPECT_FALSE(betterAnswer(low, high)) << "never the lower";
  EXPECT_FALSE(betterAnswer(high, high)) << "a tie keeps the first";
  const OptimumResult unchecked = answer(OptimumStatus::CheckFailed, -30.0);
  const OptimumResult failed = answer(OptimumStatus::SolverFailed, -20.0);
  EXPECT_TRUE(betterAnswer(low, unchecked)) << "a checked answer beats a better unchecked one";
  EXPECT_FALSE(betterAnswer(unchecked, low));
  EXPECT_TRUE(betterAnswer(unchecked, failed));
  EXPECT_FALSE(betterAnswer(failed, unchecked));
}

TEST(BunchedGroups, FindsRunsOfEqualIncome) {
  Allocation x(7);
  x.z = {0.0, 0.1, 0.2, 0.2, 0.2 + 1e-9, 0.3, 0.4, 0.4};
  const std::vector<std::pair<TypeIndex, TypeIndex>> expected = {{2, 4}, {6, 7}};
  EXPECT_EQ(bunchedGroups(x), expected);
}

TEST(BunchedGroups, AFineGridsNeighboursAreNotOneGroup) {
  // A million types whose incomes rise by 2e-6 from one to the next, as
  // on a fine grid, but for a true group of three at one income.
  const int types = 1000000;
  Allocation x(types);
  for (TypeIndex i = 1; i <= types; ++i) {
    x.z[i] = 0.1 + 2e-6 * i;
  }
  x.z[500001] = x.z[500002] = x.z[500000];
  const std::vector<std::pair<TypeIndex, TypeIndex>> expected = {{500000, 500002}};
  EXPECT_EQ(bunchedGroups(x), expected);
}

}  // namespace
}  // namespace optimal_tax
