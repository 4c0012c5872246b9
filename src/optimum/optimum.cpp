/*
 * Finds the best schedule with and without incentive constraints and reports both. The second best
 * first solves the convex relaxation from the refined allocation and returns it, marked global, if
 * it passes checkSchedule. Otherwise the full problem is solved from the refined and the flat-tax
 * allocations, and the better answer is kept. The first best drops the incentive constraints and
 * is checked only for budget and finite welfare. Every problem must raise the revenue of
 * run.start, and the budget checks measure against that same total.
 */
#include "optimum/optimum.hpp"

#include <cmath>

#include "model/schedule_measures.hpp"
#include "optimum/nonlinear_solver.hpp"

namespace optimal_tax {

namespace {

ScheduleProblem problemOf(const RunTables& run, bool incentiveCompatible) {
  ScheduleProblem problem;
  problem.n = run.n;
  problem.preferences = Preferences(run.economy.preferences);
  problem.welfare = run.economy.welfare;
  // Pinning revenue to the starting allocation puts every compared schedule on one budget;
  // checkSchedule's budgetGap uses the same reference.
  problem.requiredRevenue = totalRevenue(run.start);
  problem.incentiveCompatible = incentiveCompatible;
  return problem;
}

// One solve from one start, checked.
OptimumResult checkedAnswer(const RunTables& run, const NonlinearSolution& solution,
                            const char* startName) {
  OptimumResult result;
  result.start = startName;
  result.solverStatus = solution.status;
  result.iterations = solution.iterations;
  // An unconverged solve keeps a default allocation and welfare, is never checked, and ranks
  // lowest in better().
  if (!solution.converged) {
    result.status = OptimumStatus::SolverFailed;
    return result;
  }
  result.allocation = solution.allocation;
  result.welfare = totalWelfare(solution.allocation, run.n, run.economy);
  result.budgetMultiplier = solution.budgetMultiplier;
  result.check = checkSchedule(run, solution.allocation);
  // A passed check alone is not enough: non-finite welfare also gives CheckFailed.
  result.status = result.check.passed && std::isfinite(result.welfare) ? OptimumStatus::Solved
                                                                       : OptimumStatus::CheckFailed;
  result.bunchedGroups = bunchedGroups(solution.allocation);
  return result;
}

OptimumResult solveFrom(const RunTables& run, const Allocation& start, const char* startName) {
  return checkedAnswer(run, solveScheduleProblem(problemOf(run, true), start), startName);
}

// The convex relaxation from the refined allocation. Its answer, when it
// passes the full problem's check, is the global optimum.
OptimumResult solveRelaxation(const RunTables& run) {
  OptimumResult result = checkedAnswer(
      run, solveRelaxedScheduleProblem(problemOf(run, true), run.allocation), "refined allocation");
  result.global = result.status == OptimumStatus::Solved;
  return result;
}

// Solved beats merely converged beats failed; between equals, higher welfare.
bool better(const OptimumResult& x, const OptimumResult& y) {
  // For example, a Solved answer with welfare -5 beats a CheckFailed one with -3, since rank 2 >
  // 1. Two Solved answers with equal welfare give false, so solveSecondBest keeps fromRefined on a
  // tie.
  auto rank = [](OptimumStatus status) {
    return status == OptimumStatus::Solved ? 2 : (status == OptimumStatus::CheckFailed ? 1 : 0);
  };
  if (rank(x.status) != rank(y.status)) {
    return rank(x.status) > rank(y.status);
  }
  return x.welfare > y.welfare;
}

}  // namespace

OptimumCheck checkSchedule(const RunTables& run, const Allocation& x) {
  const Preferences preferences(run.economy.preferences);
  const int types = x.typeCount();
  OptimumCheck check;
  check.largestViolation = largestViolation(x, run.n, preferences, types);
  check.budgetGap = totalRevenue(x) - totalRevenue(run.start);
  check.withinBounds = true;
  check.incomeRises = true;
  for (TypeIndex i = 1; i <= types; ++i) {
    check.withinBounds = check.withinBounds && x.c[i] >= preferences.minConsumption &&
                         x.z[i] >= 0.0 && x.z[i] <= preferences.maxHours * run.n[i];
    if (i < types) {
      // The test is non-strict, so equal neighbouring incomes, as under bunching, pass.
      check.incomeRises = check.incomeRises && x.z[i] <= x.z[i + 1];
    }
  }
  // The budget tolerance grows with the type count: with 10 types, revenue may miss by 10 times
  // kBudgetTolerancePerType.
  check.passed = check.largestViolation <= kViolationTolerance &&
                 std::fabs(check.budgetGap) <= kBudgetTolerancePerType * types &&
                 check.withinBounds && check.incomeRises;
  return check;
}

std::vector<std::pair<TypeIndex, TypeIndex>> bunchedGroups(const Allocation& x) {
  std::vector<std::pair<TypeIndex, TypeIndex>> groups;
  const int types = x.typeCount();
  TypeIndex first = 1;
  for (TypeIndex i = 1; i <= types; ++i) {
    const bool joinsNext =
        i < types && x.z[i + 1] - x.z[i] <= kBunchingTolerance * (1.0 + std::fabs(x.z[i]));
    if (!joinsNext) {
      if (i > first) {
        groups.emplace_back(first, i);
      }
      first = i + 1;
    }
  }
  return groups;
}

OptimumResult solveSecondBest(const RunTables& run) {
  OptimumResult relaxed = solveRelaxation(run);
  if (relaxed.global) {
    return relaxed;  // no start can beat it
  }
  // The relaxation's answer breaks a constraint it left out (an upward
  // incentive constraint or the consumption floor): the full problem, from
  // both starts, a local optimum each.
  OptimumResult fromRefined = solveFrom(run, run.allocation, "refined allocation");
  OptimumResult fromFlat = solveFrom(run, run.start, "flat-tax allocation");
  return better(fromFlat, fromRefined) ? fromFlat : fromRefined;
}

FirstBestResult solveFirstBest(const RunTables& run) {
  const NonlinearSolution solution = solveScheduleProblem(problemOf(run, false), run.start);
  FirstBestResult result;
  result.solverStatus = solution.status;
  if (!solution.converged) {
    return result;
  }
  result.allocation = solution.allocation;
  result.welfare = totalWelfare(solution.allocation, run.n, run.economy);
  const double gap = totalRevenue(solution.allocation) - totalRevenue(run.start);
  // No incentive check is made here, since the problem solved had none.
  result.solved = std::isfinite(result.welfare) &&
                  std::fabs(gap) <= kBudgetTolerancePerType * run.economy.typeCount();
  if (!result.solved) {
    result.solverStatus = "the first-best answer failed the budget check";
  }
  return result;
}

OptimumReport solveOptimum(const RunTables& run) {
  return OptimumReport{solveSecondBest(run), solveFirstBest(run)};
}

}  // namespace optimal_tax
