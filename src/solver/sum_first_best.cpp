/*
 * Solves the first-best of a weighted sum of utilities by searching for a single budget multiplier
 * lambda. For each trial lambda, every type gets the best bundle at its own price. The revenue gap
 * against the flat-tax revenue then goes back to the root finder. Bundles carry over between
 * trials as warm starts. The answer is copied out only when the root finder reports Solved.
 */
#include "solver/sum_first_best.hpp"

#include <algorithm>
#include <cmath>

#include "model/preferences.hpp"
#include "solver/budget_multiplier_root.hpp"
#include "solver/bundle_at_price.hpp"

namespace optimal_tax {

namespace {

// True only when there are no incentive rows, no reform and no participation margin, and the
// weights price consumption; the problem is then handled type by type given lambda.
bool separates(const ScheduleProblem& problem) {
  return !problem.incentiveCompatible && !problem.reform() && !problem.model.participation &&
         pricedByWeights(problem);
}

}  // namespace

NonlinearSolution solveSumFirstBest(const ScheduleProblem& problem, const Allocation& start) {
  NonlinearSolution solution;
  solution.status = SolverStatus::SetupFailed;
  if (!separates(problem)) {
    return solution;
  }
  const Preferences& preferences = problem.preferences();
  const int types = problem.typeCount();
  // Each type's bundle, kept from one multiplier to the next as the start of
  // its next search.
  Allocation bundles(types);
  // Sized types + 1 so that 1-based TypeIndex values index it directly; slot 0 is unused.
  std::vector<BundleBox> boxes(static_cast<std::size_t>(types) + 1);
  for (TypeIndex i = 1; i <= types; ++i) {
    const double n = problem.n[i];
    boxes[static_cast<std::size_t>(i)] =
        BundleBox{preferences.minConsumption, 0.0,
                  incomeWithinHours(preferences.maxHours, n, preferences.maxHours)};
    // The start is pulled into the box: consumption at least the floor, income within [0, zHigh].
    bundles.c[i] = std::max(start.c[i], preferences.minConsumption);
    bundles.z[i] = std::clamp(start.z[i], 0.0, boxes[static_cast<std::size_t>(i)].zHigh);
  }
  const MultiplierRoot root = budgetMultiplierRoot(
      [&](double lambda, double& gap, double& flows) {
        double revenue = 0.0;
        flows = 0.0;
        for (TypeIndex i = 1; i <= types; ++i) {
          // Example: lambda 2, mass 0.25 and weight 0.5 give r = 1.
          const double r = lambda * problem.mass(i) / problem.welfareWeight(i);
          // Any type without a best bundle fails the whole trial, and the root finder sees false.
          if (!bestBundleAtPrice(preferences, problem.n[i], r, boxes[static_cast<std::size_t>(i)],
                                 bundles.c[i], bundles.z[i])) {
            return false;
          }
          revenue += problem.mass(i) * (bundles.z[i] - bundles.c[i]);
          flows += problem.mass(i) * (std::fabs(bundles.z[i]) + std::fabs(bundles.c[i]));
        }
        gap = revenue - problem.flatTaxRevenue;
        return std::isfinite(gap);
      },
      weightedMarginalUtility(problem, bundles));
  solution.status = root.status;
  solution.iterations = root.evaluations;
  if (root.status == SolverStatus::Solved) {
    solution.allocation = bundles;
    solution.budgetMultiplier = root.lambda;
  }
  return solution;
}

}  // namespace optimal_tax
