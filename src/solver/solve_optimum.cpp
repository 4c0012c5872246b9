#include "solver/solve_optimum.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "model/participation_measures.hpp"
#include "model/schedule_measures.hpp"
#include "model/welfare_criterion.hpp"
#include "optimum/schedule_check.hpp"
#include "solver/maximin_first_best.hpp"
#include "solver/nonlinear_solver.hpp"
#include "solver/relaxation_interior_point.hpp"
#include "solver/solve_participation.hpp"
#include "solver/sum_first_best.hpp"

namespace optimal_tax {

OptimumResult checkedAnswer(const ScheduleProblem& problem, const NonlinearSolution& solution,
                            const char* startName) {
  OptimumResult result;
  result.start = startName;
  result.solverStatus = solution.status;
  result.solverMessage = describeSolverStatus(solution.status);
  result.iterations = solution.iterations;
  if (!solution.converged()) {
    result.status = OptimumStatus::SolverFailed;
    return result;
  }
  result.allocation = solution.allocation;
  result.transfer = solution.transfer;
  result.welfare = welfareOf(solution.allocation, solution.transfer, problem.n, problem.model);
  result.budgetMultiplier = solution.budgetMultiplier;
  result.check = checkAllocation(problem, solution.allocation, solution.transfer);
  result.status = result.check.passed && std::isfinite(result.welfare) ? OptimumStatus::Solved
                                                                       : OptimumStatus::CheckFailed;
  result.bunchedGroups = bunchedGroups(solution.allocation);
  return result;
}

namespace {

OptimumResult solveFrom(const ScheduleProblem& problem, const Allocation& start,
                        const char* startName) {
  return checkedAnswer(problem, solveScheduleProblem(problem, start), startName);
}

// The allocation the run ends with: refined, or the flat tax's where the
// refinement did not run.
const char* runAllocationName(const ModelRun& run) {
  return run.refine ? "refined allocation" : "flat-tax allocation";
}

// The convex relaxation from the run's allocation, by the interior-point
// method with banded Newton systems. Its answer, when it passes the full
// problem's check, is the global optimum.
OptimumResult solveRelaxation(const ScheduleProblem& problem, const Allocation& start,
                              const char* startName) {
  OptimumResult result = checkedAnswer(problem, solveConvexRelaxation(problem, start), startName);
  result.global = result.status == OptimumStatus::Solved;
  return result;
}

}  // namespace

ScheduleProblem scheduleProblemOf(const ModelRun& run, bool incentiveCompatible) {
  ScheduleProblem problem;
  problem.n = run.n;
  problem.model = run.model;
  problem.flatTaxRevenue = totalRevenue(run.start, run.model.masses);
  problem.incentiveCompatible = incentiveCompatible;
  return problem;
}

namespace {

// Every schedule of the full problem is one of the relaxation's, so the
// relaxation's optimum bounds the welfare of any of them: an allocation
// that passes the full problem's check and reaches the bound (to a
// billionth, the relaxation's own accuracy) is the global optimum, whatever
// found it. A relaxation flat along its optimal face (no motive to
// redistribute) may stop at a point that breaks an upward row while a start
// on the same face keeps them all.
double relaxationBound(const ScheduleProblem& problem, const OptimumResult& relaxed) {
  if (!converged(relaxed.solverStatus)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  // Every utility as the form gives it: the consumption floor the
  // relaxation leaves out is not applied to its answer.
  WelfareSum welfare(problem.criterion(), problem.model.welfareWeights);
  const Allocation& a = relaxed.allocation;
  for (TypeIndex i = 1; i <= a.typeCount(); ++i) {
    welfare.add(i, problem.preferences().utility(a.c[i], hoursFor(a.z[i], problem.n[i])));
  }
  return welfare.value();
}

bool reachesRelaxationBound(const OptimumResult& answer, double bound) {
  return std::isfinite(bound) && answer.status == OptimumStatus::Solved &&
         answer.welfare >= bound - kRelaxationBoundTolerance * (1.0 + std::fabs(bound));
}

// A start taken as it is, checked like an answer.
OptimumResult startAsAnswer(const ScheduleProblem& problem, const NamedStart& start,
                            const OptimumResult& relaxed) {
  NonlinearSolution asIs;
  asIs.status = SolverStatus::Solved;
  asIs.allocation = start.allocation;
  asIs.budgetMultiplier = relaxed.budgetMultiplier;
  return checkedAnswer(problem, asIs, start.name);
}

}  // namespace

OptimumResult solveSecondBest(const ScheduleProblem& problem,
                              const std::vector<NamedStart>& starts) {
  OptimumResult relaxed = solveRelaxation(problem, starts.front().allocation, starts.front().name);
  if (relaxed.global || relaxed.solverStatus == SolverStatus::OutOfMemory) {
    // No start can beat it; or memory is short, and the full problem needs
    // more of it than its relaxation.
    return relaxed;
  }
  const double bound = relaxationBound(problem, relaxed);
  for (const NamedStart& start : starts) {
    OptimumResult asIs = startAsAnswer(problem, start, relaxed);
    if (reachesRelaxationBound(asIs, bound)) {
      asIs.global = true;
      return asIs;
    }
  }
  // The relaxation's answer breaks a constraint it left out (an upward
  // incentive constraint or the consumption floor), or the method stopped
  // short of it (and says why): the full problem, from every start, a local
  // optimum each, global where it reaches the relaxation's bound.
  OptimumResult best = solveFrom(problem, starts.front().allocation, starts.front().name);
  for (std::size_t k = 1; k < starts.size(); ++k) {
    OptimumResult other = solveFrom(problem, starts[k].allocation, starts[k].name);
    if (betterAnswer(other, best)) {
      best = std::move(other);
    }
  }
  best.global = reachesRelaxationBound(best, bound);
  return best;
}

OptimumResult solveSecondBest(const ModelRun& run) {
  // The run's allocation first; the flat tax's too where the refinement
  // moved away from it.
  std::vector<NamedStart> starts = {{run.allocation, runAllocationName(run)}};
  if (run.refine) {
    starts.push_back({run.start, "flat-tax allocation"});
  }
  return solveSecondBest(scheduleProblemOf(run, true), starts);
}

namespace {

// Whether every consumption is at least the floor, which the first-best in
// utility levels leaves out (the bounds on income it keeps).
bool keepsConsumptionFloor(const Allocation& allocation, const Preferences& preferences) {
  for (TypeIndex i = 1; i <= allocation.typeCount(); ++i) {
    if (!(allocation.c[i] >= preferences.minConsumption)) {
      return false;
    }
  }
  return true;
}

// The first-best: type by type where the types separate, each at the
// price its weight gives its consumption (a criterion that adds utilities)
// or every type at one level (maximin), by a root in one number; otherwise
// (and where that stops short or breaks the consumption floor) the
// relaxation's problem without incentive or rising rows, whose Newton matrix
// is one 2x2 block a type bordered by the budget, by the banded
// interior-point method; where that stops short too, by Ipopt in bundles.
NonlinearSolution solveFirstBestProblem(const ScheduleProblem& problem, const Allocation& start) {
  NonlinearSolution separable = problem.leastUtility() ? solveMaximinFirstBest(problem, start)
                                                       : solveSumFirstBest(problem, start);
  if (separable.converged() && keepsConsumptionFloor(separable.allocation, problem.preferences())) {
    return separable;
  }
  NonlinearSolution own = solveRelaxationByInteriorPoint(problem, start);
  if (own.converged() && keepsConsumptionFloor(own.allocation, problem.preferences())) {
    return own;
  }
  return solveScheduleProblem(problem, start);
}

}  // namespace

FirstBestResult solveFirstBest(const ModelRun& run) {
  const NonlinearSolution solution =
      solveFirstBestProblem(scheduleProblemOf(run, false), run.start);
  FirstBestResult result;
  result.solverStatus = solution.status;
  result.solverMessage = describeSolverStatus(solution.status);
  if (!solution.converged()) {
    return result;
  }
  result.allocation = solution.allocation;
  result.welfare = totalWelfare(solution.allocation, run.n, run.model);
  const double gap = totalRevenue(solution.allocation, run.model.masses) -
                     totalRevenue(run.start, run.model.masses);
  result.solved = std::isfinite(result.welfare) &&
                  std::fabs(gap) <= kBudgetTolerancePerType * run.economy.typeCount();
  if (!result.solved) {
    result.solverMessage = "the first-best answer failed the budget check";
  }
  return result;
}

OptimumReport solveOptimum(const ModelRun& run) {
  if (run.model.participation) {
    return solveParticipationOptimum(run);
  }
  return OptimumReport{solveSecondBest(run), solveFirstBest(run)};
}

}  // namespace optimal_tax
