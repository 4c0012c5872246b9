// Ipopt with the band solver in place of MUMPS: the same answers on every
// formulation it solves (the relaxation in utilities, the full problem in
// bundles with and without maximin's epigraph, the participation margin's
// second best with its transfer), found by the band solver itself and not
// by the fallback. (The participation first-best with thresholds is left
// out: Ipopt stops at different stationary points of it from starts a few
// last bits apart, which is why the report solves it type by type.)
#include "solver/ipopt_band_linear_solver.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "model/participation_measures.hpp"
#include "solver/nonlinear_solver.hpp"
#include "solver/solve_optimum.hpp"
#include "support/example_economy.hpp"

namespace optimal_tax {
namespace {

using testing::exampleEconomy;
using testing::unrefinedRun;

double largestGap(const PerType& a, const PerType& b) {
  double largest = 0.0;
  for (std::size_t i = 1; i < a.size(); ++i) {
    largest = std::max(largest, std::fabs(a[i] - b[i]) / (1.0 + std::fabs(b[i])));
  }
  return largest;
}

using Formulation = std::function<NonlinearSolution(const ModelRun&, const SolverOptions&)>;

NonlinearSolution relaxationInUtilities(const ModelRun& run, const SolverOptions& options) {
  return solveRelaxedScheduleProblem(scheduleProblemOf(run, true), run.start, options);
}

NonlinearSolution fullProblemInBundles(const ModelRun& run, const SolverOptions& options) {
  return solveScheduleProblem(scheduleProblemOf(run, true), run.start, options);
}

ScheduleProblem participationProblem(const ModelRun& run, bool incentiveCompatible) {
  ScheduleProblem problem = scheduleProblemOf(run, incentiveCompatible);
  problem.flatTaxRevenue = participationRevenue(run.start, run.flatTax.grant, run.n, run.model);
  return problem;
}

NonlinearSolution participationSecondBest(const ModelRun& run, const SolverOptions& options) {
  return solveParticipationProblem(participationProblem(run, true), run.start, run.flatTax.grant,
                                   options);
}

TEST(IpoptBandLinearSolver, GivesMumpsAnswerOnEveryFormulation) {
  struct Case {
    const char* file;
    const char* formulation;
    Formulation solve;
  };
  const Case cases[] = {
      {"built-in.toml", "relaxation in utilities", relaxationInUtilities},
      {"built-in.toml", "full problem in bundles", fullProblemInBundles},
      {"inequality-averse.toml", "full problem in bundles", fullProblemInBundles},
      {"isoelastic.toml", "full problem in bundles", fullProblemInBundles},
      {"maximin.toml", "full problem with the least utility's epigraph", fullProblemInBundles},
      {"participation.toml", "second best with the transfer", participationSecondBest},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.file) + ", " + c.formulation;
    const auto run = unrefinedRun(exampleEconomy(c.file));
    SolverOptions general;
    general.bandLinearSolver = false;
    const NonlinearSolution mumps = c.solve(*run, general);
    const NonlinearSolution band = c.solve(*run, SolverOptions{});
    ASSERT_TRUE(mumps.converged()) << name;
    ASSERT_TRUE(band.converged()) << name << ": " << describeSolverStatus(band.status);
    EXPECT_TRUE(mumps.generalLinearSolver) << name;
    EXPECT_FALSE(band.generalLinearSolver) << name << ": solved only by the fallback";
    EXPECT_LT(largestGap(band.allocation.c, mumps.allocation.c), 1e-8) << name;
    EXPECT_LT(largestGap(band.allocation.z, mumps.allocation.z), 1e-8) << name;
    EXPECT_NEAR(band.budgetMultiplier, mumps.budgetMultiplier,
                1e-7 * (1.0 + std::fabs(mumps.budgetMultiplier)))
        << name;
    EXPECT_NEAR(band.transfer, mumps.transfer, 1e-8 * (1.0 + std::fabs(mumps.transfer))) << name;
  }
}

TEST(IpoptBandLinearSolver, ASolveThatFailsWithItIsSolvedAgainWithMumps) {
  // Held to three iterations, the solve fails with the band solver and
  // again with MUMPS, from the same start: both counted, the failure
  // reported, and the answer marked as the general solver's.
  const auto run = unrefinedRun(exampleEconomy("built-in.toml"));
  SolverOptions capped;
  capped.maxIterations = 3;
  const NonlinearSolution failed = fullProblemInBundles(*run, capped);
  EXPECT_EQ(failed.status, SolverStatus::IterationLimit);
  EXPECT_TRUE(failed.generalLinearSolver);
  EXPECT_EQ(failed.iterations, 6);
}

TEST(IpoptBandLinearSolver, ABandSolveHeldToFewerIterationsHandsOverToMumps) {
  // The band solver's attempt alone is held to three iterations: MUMPS then
  // solves from the same start with the solve's own limit, to the answer
  // either solver reaches unhindered.
  const auto run = unrefinedRun(exampleEconomy("built-in.toml"));
  const NonlinearSolution free = fullProblemInBundles(*run, SolverOptions{});
  ASSERT_TRUE(free.converged());
  ASSERT_GT(free.iterations, 3);
  SolverOptions held;
  held.bandIterationLimit = 3;
  const NonlinearSolution handedOver = fullProblemInBundles(*run, held);
  ASSERT_TRUE(handedOver.converged()) << describeSolverStatus(handedOver.status);
  EXPECT_TRUE(handedOver.generalLinearSolver);
  EXPECT_GT(handedOver.iterations, 3);
  EXPECT_LT(largestGap(handedOver.allocation.c, free.allocation.c), 1e-8);
  EXPECT_LT(largestGap(handedOver.allocation.z, free.allocation.z), 1e-8);

  held.bandIterationLimit = free.iterations;  // enough: no hand-over
  EXPECT_FALSE(fullProblemInBundles(*run, held).generalLinearSolver);

  held.bandIterationLimit = -1;
  ASSERT_TRUE(held.check().has_value());
  EXPECT_EQ(fullProblemInBundles(*run, held).status, SolverStatus::SetupFailed);
}

}  // namespace
}  // namespace optimal_tax
