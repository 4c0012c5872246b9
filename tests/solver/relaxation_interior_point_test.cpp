// The convex relaxation by the project's own interior-point method, held to
// the general solver (Ipopt, at a tighter tolerance than the report's) on a
// catalogue of economies: every example's own economy, and the reform that
// harms nobody. The two-type and brute-force cases of the optimum's tests
// go through the same method (solveOptimum), against optima derived by hand.
#include "solver/relaxation_interior_point.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "model/schedule_measures.hpp"
#include "pipeline/model_run.hpp"
#include "report/economy_file.hpp"
#include "solver/interior_point_options.hpp"
#include "solver/nonlinear_solver.hpp"
#include "solver/solve_optimum.hpp"

namespace optimal_tax {
namespace {

std::unique_ptr<ModelRun> exampleRun(const std::string& name, int types = 0) {
  const EconomyFileResult read =
      readEconomyFile(std::filesystem::path(OPTIMAL_TAX_EXAMPLES_DIR) / name);
  EXPECT_FALSE(read.error.has_value()) << name;
  Economy economy = read.economy;
  if (types > 0) {
    economy.skills.types = types;
  }
  auto run = std::make_unique<ModelRun>(economy);
  EXPECT_EQ(computeModel(*run), RunStatus::Completed) << name;
  return run;
}

SolverOptions tightGeneralSolver() {
  SolverOptions options;
  options.tolerance = 1e-12;
  return options;
}

double largestDifference(const PerType& a, const PerType& b) {
  double largest = 0.0;
  for (std::size_t i = 1; i < a.size(); ++i) {
    largest = std::max(largest, std::fabs(a[i] - b[i]));
  }
  return largest;
}

struct CatalogueCase {
  const char* file;
  // Where the optimum is one point, its bundles agree; maximin and a sum of
  // quasi-linear utilities are flat along part of their optimal face, and
  // only the welfare is the same.
  bool uniqueOptimum;
};

TEST(RelaxationInteriorPoint, GivesTheGeneralSolversOptimumOnEveryExample) {
  const CatalogueCase cases[] = {
      {"built-in.toml", true},
      {"exact-skills.toml", true},
      {"inequality-averse.toml", true},
      {"isoelastic.toml", true},
      {"no-income-effect.toml", true},
      {"pareto-tail.toml", true},
      {"revenue-requirement.toml", true},
      {"skill-levels.toml", true},
      {"wider-skills.toml", true},
      {"data-file.toml", true},
      {"maximin.toml", false},
  };
  for (const CatalogueCase& c : cases) {
    const auto run = exampleRun(c.file);
    const ScheduleProblem problem = scheduleProblemOf(*run, true);
    const NonlinearSolution own = solveRelaxationByInteriorPoint(problem, run->allocation);
    const NonlinearSolution general =
        solveRelaxedScheduleProblem(problem, run->allocation, tightGeneralSolver());
    ASSERT_EQ(own.status, SolverStatus::Solved) << c.file;
    ASSERT_TRUE(general.converged()) << c.file;
    const OptimumResult ownAnswer = checkedAnswer(problem, own, "own");
    const OptimumResult generalAnswer = checkedAnswer(problem, general, "general");
    EXPECT_TRUE(ownAnswer.check.passed) << c.file;
    EXPECT_NEAR(ownAnswer.welfare, generalAnswer.welfare,
                1e-9 * (1.0 + std::fabs(ownAnswer.welfare)))
        << c.file;
    EXPECT_NEAR(own.budgetMultiplier, general.budgetMultiplier, 1e-7 * general.budgetMultiplier)
        << c.file;
    if (c.uniqueOptimum) {
      EXPECT_LT(largestDifference(own.allocation.c, general.allocation.c), 1e-8) << c.file;
      EXPECT_LT(largestDifference(own.allocation.z, general.allocation.z), 1e-8) << c.file;
    }
  }
}

// The first-best is the same problem without incentive or rising rows: the
// method's Newton matrix is then one block a type and the budget's border.
// Same welfare and bundles as the general solver in bundles (which keeps the
// consumption floor the method leaves out, and which no answer here meets).
TEST(RelaxationInteriorPoint, GivesTheGeneralSolversFirstBest) {
  for (const char* file :
       {"built-in.toml", "exact-skills.toml", "inequality-averse.toml", "isoelastic.toml",
        "pareto-tail.toml", "revenue-requirement.toml", "skill-levels.toml", "wider-skills.toml",
        "data-file.toml", "maximin.toml", "no-income-effect.toml"}) {
    const auto run = exampleRun(file);
    const ScheduleProblem problem = scheduleProblemOf(*run, false);
    const NonlinearSolution own = solveRelaxationByInteriorPoint(problem, run->start);
    const NonlinearSolution general =
        solveScheduleProblem(problem, run->start, tightGeneralSolver());
    ASSERT_EQ(own.status, SolverStatus::Solved) << file;
    ASSERT_TRUE(general.converged()) << file;
    const double welfare = totalWelfare(own.allocation, run->n, run->model);
    EXPECT_NEAR(welfare, totalWelfare(general.allocation, run->n, run->model),
                1e-11 * std::fabs(welfare))
        << file;
    EXPECT_LT(largestDifference(own.allocation.c, general.allocation.c), 1e-9) << file;
    EXPECT_LT(largestDifference(own.allocation.z, general.allocation.z), 1e-8) << file;
    EXPECT_NEAR(totalRevenue(own.allocation, run->model.masses),
                totalRevenue(run->start, run->model.masses), 1e-11 * problem.typeCount())
        << file;
  }
}

// A sum of quasi-linear utilities is flat along every change of the levels
// that keeps the budget; the general solver's restoration stalls there. The
// method converges in a few steps.
TEST(RelaxationInteriorPoint, SolvesTheQuasiLinearEconomyWhereTheGeneralSolverStalls) {
  for (const int types : {100, 300}) {
    const auto run = exampleRun("quasi-linear.toml", types);
    const ScheduleProblem problem = scheduleProblemOf(*run, true);
    const NonlinearSolution own = solveRelaxationByInteriorPoint(problem, run->allocation);
    ASSERT_TRUE(own.converged()) << types << ": " << describeSolverStatus(own.status);
    EXPECT_LT(own.iterations, 30) << types;
    // dW/dR of a sum of quasi-linear utilities is one: a unit of revenue is
    // a unit of somebody's consumption.
    EXPECT_NEAR(own.budgetMultiplier, 1.0, 1e-6) << types;
    // With no motive to redistribute, the flat tax is optimal: the
    // relaxation's optimal face is flat, and the point the method stops at
    // may leave an upward row it does not hold broken. A start on the same
    // face passes the check and reaches the relaxation's bound: it is the
    // global optimum, and said to be.
    const OptimumResult relaxed = checkedAnswer(problem, own, "relaxation");
    const OptimumResult optimum = solveSecondBest(*run);
    ASSERT_EQ(optimum.status, OptimumStatus::Solved) << types << ": " << optimum.solverMessage;
    EXPECT_NEAR(optimum.welfare, relaxed.welfare, 1e-8 * std::fabs(relaxed.welfare)) << types;
    EXPECT_GE(optimum.welfare, run->flatTax.welfare - 1e-9) << types;
    EXPECT_TRUE(optimum.global) << types;
  }
}

// The reform from the flat tax (which is not efficient): most revenue with
// every type at least as well off. Same revenue and floor multipliers as
// the general solver.
TEST(RelaxationInteriorPoint, GivesTheGeneralSolversReform) {
  struct Case {
    const char* file;
    // The built-in economy's reform binds some types' floors and incentive
    // rows at once (bunched pairs): their multipliers are not one point (the
    // general solver's own move by 7e-4 between its tolerances 1e-10 and
    // 1e-12), so only the isoelastic economy's are compared.
    bool multipliersDetermined;
  };
  for (const auto& [file, multipliersDetermined] :
       {Case{"built-in.toml", false}, Case{"isoelastic.toml", true}}) {
    const auto run = exampleRun(file);
    ScheduleProblem problem = scheduleProblemOf(*run, true);
    problem.levelFloors = perType(problem.typeCount());
    for (TypeIndex i = 1; i <= problem.typeCount(); ++i) {
      problem.levelFloors[i] =
          problem.preferences().levelOf(run->start.c[i], hoursFor(run->start.z[i], run->n[i]));
    }
    const NonlinearSolution own = solveRelaxationByInteriorPoint(problem, run->start);
    const NonlinearSolution general = solveReformProblem(problem, run->start, tightGeneralSolver());
    ASSERT_EQ(own.status, SolverStatus::Solved) << file;
    ASSERT_TRUE(general.converged()) << file;
    const double ownRevenue = totalRevenue(own.allocation, run->model.masses);
    const double generalRevenue = totalRevenue(general.allocation, run->model.masses);
    EXPECT_GT(ownRevenue, totalRevenue(run->start, run->model.masses) + 1e-4) << file;
    EXPECT_NEAR(ownRevenue, generalRevenue, 1e-8 * ownRevenue) << file;
    if (multipliersDetermined) {
      EXPECT_LT(largestDifference(own.floorMultipliers, general.floorMultipliers),
                1e-8 * largestDifference(general.floorMultipliers, perType(problem.typeCount())))
          << file;
    }
    for (TypeIndex i = 1; i <= problem.typeCount(); ++i) {
      EXPECT_GE(problem.preferences().levelOf(own.allocation.c[i],
                                              hoursFor(own.allocation.z[i], run->n[i])),
                problem.levelFloors[i] - 1e-9)
          << file << " type " << i;
    }
  }
}

TEST(RelaxationInteriorPoint, AHeavyDualRegularisationLeavesTheAnswerAsItIs) {
  // The rows' regularisation is far above s / y of the binding incentive
  // rows (as on a million-type grid with the default): their slack steps
  // must come from complementarity, or the regularisation's share of them
  // drives the slacks to the boundary and blocks every step. The answer is
  // the one with the default regularisation.
  const EconomyFileResult read =
      readEconomyFile(std::filesystem::path(OPTIMAL_TAX_EXAMPLES_DIR) / "wider-skills.toml");
  Economy economy = read.economy;
  economy.skills.types = 300;
  const auto run = std::make_unique<ModelRun>(economy, false);
  ASSERT_EQ(computeModel(*run), RunStatus::Completed);
  const ScheduleProblem problem = scheduleProblemOf(*run, true);
  const NonlinearSolution usual = solveRelaxationByInteriorPoint(problem, run->start);
  ASSERT_EQ(usual.status, SolverStatus::Solved);
  InteriorPointOptions heavy;
  heavy.dualRegularisation = 1e-4;
  const NonlinearSolution regularised = solveRelaxationByInteriorPoint(problem, run->start, heavy);
  ASSERT_EQ(regularised.status, SolverStatus::Solved) << describeSolverStatus(regularised.status);
  EXPECT_LT(largestDifference(regularised.allocation.c, usual.allocation.c), 1e-8);
  EXPECT_LT(largestDifference(regularised.allocation.z, usual.allocation.z), 1e-8);
}

TEST(RelaxationInteriorPoint, StartsAgainWithOtherSlacksWhereTheFirstStartStalls) {
  // Rows the start meets begin with slack startSlack / N and multiplier
  // startBarrier over that. Made 1e-16 (3e-7 by default at 3,000 types),
  // the binding rows' multipliers (1e12) swamp the objective of an economy
  // with a Pareto tail of earners and the method stalls, as it did from
  // the default start at a million types; the second start, its slacks at
  // secondStartSlack, then solves it, to the default start's answer.
  const auto run = exampleRun("us-earnings.toml", 3000);
  const ScheduleProblem problem = scheduleProblemOf(*run, true);
  const NonlinearSolution usual = solveRelaxationByInteriorPoint(problem, run->start);
  ASSERT_EQ(usual.status, SolverStatus::Solved);
  InteriorPointOptions cramped;
  cramped.startSlack = 3e-13;
  InteriorPointOptions crampedTwice = cramped;
  crampedTwice.secondStartSlack = cramped.startSlack / 3000;
  const NonlinearSolution stalled =
      solveRelaxationByInteriorPoint(problem, run->start, crampedTwice);
  ASSERT_FALSE(stalled.converged()) << "the fixture no longer stalls from the cramped start";
  const NonlinearSolution restarted = solveRelaxationByInteriorPoint(problem, run->start, cramped);
  ASSERT_EQ(restarted.status, SolverStatus::Solved) << describeSolverStatus(restarted.status);
  EXPECT_GT(restarted.iterations, stalled.iterations / 2) << "the stalled start's count is kept";
  EXPECT_LT(largestDifference(restarted.allocation.c, usual.allocation.c), 1e-8);
  EXPECT_LT(largestDifference(restarted.allocation.z, usual.allocation.z), 1e-8);
  EXPECT_NEAR(restarted.budgetMultiplier, usual.budgetMultiplier,
              1e-7 * std::fabs(usual.budgetMultiplier));
}

TEST(RelaxationInteriorPoint, SaysWhyItStoppedShort) {
  const auto run = exampleRun("built-in.toml");
  const ScheduleProblem problem = scheduleProblemOf(*run, true);
  InteriorPointOptions options;
  options.maxIterations = 2;
  const NonlinearSolution capped =
      solveRelaxationByInteriorPoint(problem, run->allocation, options);
  EXPECT_EQ(capped.status, SolverStatus::IterationLimit);
  EXPECT_TRUE(capped.allocation.c.empty()) << "no answer is handed on from a failed solve";
  options = InteriorPointOptions{};
  options.tolerance = 0.0;
  EXPECT_EQ(solveRelaxationByInteriorPoint(problem, run->allocation, options).status,
            SolverStatus::SetupFailed);
}

TEST(InteriorPointOptions, RejectsEachSettingOutOfRange) {
  EXPECT_FALSE(InteriorPointOptions{}.check().has_value());
  struct Bad {
    void (*spoil)(InteriorPointOptions&);
    const char* words;
  };
  const Bad cases[] = {
      {[](InteriorPointOptions& o) { o.tolerance = 0.0; }, "tolerance"},
      {[](InteriorPointOptions& o) { o.tolerance = NAN; }, "tolerance"},
      {[](InteriorPointOptions& o) { o.acceptableTolerance = 1e-12; }, "acceptable tolerance"},
      {[](InteriorPointOptions& o) { o.acceptableIterations = 0; }, "acceptable iteration"},
      {[](InteriorPointOptions& o) { o.maxIterations = 0; }, "iteration limit"},
      {[](InteriorPointOptions& o) { o.stallIterations = 0; }, "stall"},
      {[](InteriorPointOptions& o) { o.boundPush = 0.5; }, "bound push"},
      {[](InteriorPointOptions& o) { o.startSlack = 0.0; }, "start"},
      {[](InteriorPointOptions& o) { o.startBarrier = -1.0; }, "start"},
      {[](InteriorPointOptions& o) { o.secondStartSlack = 1.0; }, "second start"},
      {[](InteriorPointOptions& o) { o.fractionToBoundary = 1.0; }, "fraction"},
      {[](InteriorPointOptions& o) { o.residualGrowth = 0.5; }, "residual growth"},
      {[](InteriorPointOptions& o) { o.smallestStep = 0.0; }, "smallest step"},
      {[](InteriorPointOptions& o) { o.localError = -1.0; }, "local error"},
      {[](InteriorPointOptions& o) { o.regularisation = -1e-8; }, "regularisation"},
  };
  for (const Bad& bad : cases) {
    InteriorPointOptions options;
    bad.spoil(options);
    const std::optional<std::string> message = options.check();
    ASSERT_TRUE(message.has_value()) << bad.words;
    EXPECT_NE(message->find(bad.words), std::string::npos) << *message;
  }
}

}  // namespace
}  // namespace optimal_tax
