/*
 * Checks a solver's answer without the solver. checkSchedule measures the largest incentive
 * violation over all pairs, the budget gap against the flat tax's revenue, the bounds and rising
 * income. checkParticipationSchedule starts from that result, replaces the budget gap with the
 * participation revenue's and adds the transfer and least-hours bounds, and checkAllocation picks
 * between the two by whether the model has a participation margin. checkFailure puts a failed
 * check into words, checkReform reuses the check with the reform's own revenue as the target,
 * bunchedGroups finds runs of equal income, and betterAnswer ranks two answers by status, then by
 * welfare.
 */
#include "optimum/schedule_check.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/economy_keys.hpp"
#include "model/participation_measures.hpp"
#include "model/preferences.hpp"
#include "model/schedule_measures.hpp"

namespace optimal_tax {

OptimumCheck checkSchedule(const ScheduleProblem& problem, const Allocation& x) {
  const Preferences& preferences = problem.preferences();
  const int types = x.typeCount();
  OptimumCheck check;
  check.largestViolation =
      largestViolationAnyPair(x, problem.n, preferences, problem.model.leastHours());
  // Positive means the allocation raises more than required, negative less.
  check.budgetGap = totalRevenue(x, problem.model.masses) - problem.flatTaxRevenue;
  check.withinBounds = true;
  check.incomeRises = true;
  // Types run 1..N. Income is compared only between neighbours, which is enough to show it never
  // falls across the whole grid.
  for (TypeIndex i = 1; i <= types; ++i) {
    check.withinBounds = check.withinBounds && x.c[i] >= preferences.minConsumption &&
                         x.z[i] >= 0.0 && x.z[i] <= preferences.maxHours * problem.n[i];
    if (i < types) {
      check.incomeRises = check.incomeRises && x.z[i] <= x.z[i + 1];
    }
  }
  // The budget tolerance grows with the grid: at 1000 types a gap up to 1e-6 either way passes. A
  // NaN violation or gap fails, because every comparison with NaN is false.
  check.passed = check.largestViolation <= kViolationTolerance &&
                 std::fabs(check.budgetGap) <= kBudgetTolerancePerType * types &&
                 check.withinBounds && check.incomeRises;
  return check;
}

OptimumCheck checkParticipationSchedule(const ScheduleProblem& problem, const Allocation& x,
                                        double transfer) {
  OptimumCheck check = checkSchedule(problem, x);
  const ParticipationMargin& margin = *problem.model.participation;
  const int types = x.typeCount();
  // With participation, revenue depends on the transfer and on the shares working, so this
  // replaces the gap checkSchedule computed from the bundles alone.
  check.budgetGap =
      participationRevenue(x, transfer, problem.n, problem.model) - problem.flatTaxRevenue;
  check.withinBounds = check.withinBounds && transfer >= problem.preferences().minConsumption;
  for (TypeIndex i = 1; i <= types; ++i) {
    // On top of checkSchedule's bounds, a working bundle must earn at least the margin's least
    // hours times the type's skill.
    check.withinBounds = check.withinBounds && x.z[i] >= margin.minHours * problem.n[i];
  }
  // Recomputed, because the budget gap and the bounds have changed since checkSchedule set it.
  check.passed = check.largestViolation <= kViolationTolerance &&
                 std::fabs(check.budgetGap) <= kBudgetTolerancePerType * types &&
                 check.withinBounds && check.incomeRises;
  return check;
}

OptimumCheck checkAllocation(const ScheduleProblem& problem, const Allocation& x, double transfer) {
  return problem.model.participation ? checkParticipationSchedule(problem, x, transfer)
                                     : checkSchedule(problem, x);
}

std::string checkFailure(const OptimumCheck& check, const ScheduleProblem& problem) {
  if (check.passed) {
    return "";
  }
  if (!check.withinBounds) {
    return "a bundle outside its bounds (consumption below the floor, or hours outside what "
           "the type can work)";
  }
  // A NaN or infinite gap is reported here, before the size test below, so that its message never
  // quotes a non-finite number.
  if (!std::isfinite(check.budgetGap)) {
    return "a budget that is not a finite number";
  }
  if (!(std::fabs(check.budgetGap) <= kBudgetTolerancePerType * problem.typeCount())) {
    return "a budget that misses the revenue required by " + numberText(check.budgetGap);
  }
  if (!check.incomeRises) {
    return "income that falls from one type to the next";
  }
  // Every other test has held by now, so the incentive constraints are what failed.
  return std::isfinite(check.largestViolation)
             ? "an incentive constraint broken by " + numberText(check.largestViolation) +
                   " in utility"
             : std::string("an incentive constraint that is not a finite number");
}

PerType typeUtilities(const Allocation& x, double transfer, const SkillTable& n,
                      const Model& model) {
  const Preferences& preferences = *model.preferences;
  // The idle utility depends only on the transfer, so it is computed once for all types. Without
  // participation it is never read.
  const double idle = model.participation ? idleUtility(transfer, preferences) : 0.0;
  PerType utilities = perType(x.typeCount());
  for (TypeIndex i = 1; i <= x.typeCount(); ++i) {
    const double u = bundleUtility(x.c[i], x.z[i], n[i], preferences);
    utilities[i] = model.participation ? model.participation->expectedUtility(u, idle) : u;
  }
  return utilities;
}

std::string checkReform(const ScheduleProblem& problem, const PerType& floors,
                        ReformResult& reform) {
  const Allocation& x = reform.allocation;
  const int types = x.typeCount();
  reform.revenue = revenueOf(x, reform.transfer, problem.n, problem.model);
  // The check of an optimum, less its budget: the reform's revenue is what
  // it maximises, and it must raise at least the schedule's.
  ScheduleProblem own = problem;
  // The gap is then the revenue less itself, so the shared check cannot fail on the budget. The
  // revenue is tested against the schedule's below instead.
  own.flatTaxRevenue = reform.revenue;
  const OptimumCheck check = checkAllocation(own, x, reform.transfer);
  reform.largestViolation = check.largestViolation;
  reform.withinBounds = check.withinBounds;
  reform.incomeRises = check.incomeRises;
  const PerType utilities = typeUtilities(x, reform.transfer, problem.n, problem.model);
  // Starts at minus infinity so that the first type's shortfall sets the maximum.
  reform.floorShortfall = -std::numeric_limits<double>::infinity();
  // Multipliers are laid out 1..N with slot 0 unused, so a table of any other length fails.
  bool multipliersFit = reform.floorMultipliers.size() == static_cast<std::size_t>(types) + 1;
  for (TypeIndex i = 1; i <= types; ++i) {
    // NaN, from a utility that is none, is a shortfall too.
    const double shortfall = floors[i] - utilities[i];
    reform.floorShortfall =
        std::isnan(shortfall) ? shortfall : std::max(reform.floorShortfall, shortfall);
    multipliersFit = multipliersFit && std::isfinite(reform.floorMultipliers[i]) &&
                     reform.floorMultipliers[i] >= -kMultiplierSignTolerance;
  }
  if (!(reform.floorShortfall <= kViolationTolerance)) {
    return "a reform that leaves some type worse off than the schedule does";
  }
  if (!reform.withinBounds) {
    return "a reform with a bundle outside its bounds";
  }
  if (!(reform.largestViolation <= kViolationTolerance)) {
    return "a reform that breaks an incentive constraint";
  }
  if (!reform.incomeRises) {
    return "a reform whose income falls from one type to the next";
  }
  // The reform may fall short of the schedule's revenue by rounding only: up to 1e-9 per type.
  if (!(reform.revenue >= reform.scheduleRevenue - kBudgetTolerancePerType * types)) {
    return "a reform that raises less than the schedule";
  }
  if (!multipliersFit) {
    return "a floor's multiplier below zero or not a finite number";
  }
  return "";
}

std::vector<std::pair<TypeIndex, TypeIndex>> bunchedGroups(const Allocation& x) {
  std::vector<std::pair<TypeIndex, TypeIndex>> groups;
  const int types = x.typeCount();
  // Above 10000 types the tolerance shrinks: at a million types it is 1e-6 * 1e4 / 1e6 = 1e-8.
  const double tolerance =
      kBunchingTolerance * std::min(1.0, static_cast<double>(kBunchingToleranceTypes) / types);
  TypeIndex first = 1;
  for (TypeIndex i = 1; i <= types; ++i) {
    const bool joinsNext =
        i < types && x.z[i + 1] - x.z[i] <= tolerance * (1.0 + std::fabs(x.z[i]));
    if (!joinsNext) {
      // For example, if types 3, 4 and 5 join, the run closes at i = 5 with first = 3, giving (3,
      // 5). A type that joins neither neighbour has i == first and makes no group.
      if (i > first) {
        groups.emplace_back(first, i);
      }
      first = i + 1;
    }
  }
  return groups;
}

namespace {

constexpr double kSameWelfare = 1e-12;

}  // namespace

bool betterAnswer(const OptimumResult& x, const OptimumResult& y) {
  auto rank = [](OptimumStatus status) {
    return status == OptimumStatus::Solved ? 2 : (status == OptimumStatus::CheckFailed ? 1 : 0);
  };
  if (rank(x.status) != rank(y.status)) {
    return rank(x.status) > rank(y.status);
  }
  // Equal ranks with welfare within rounding return false, so the answer already held is kept. At
  // y.welfare = 100, x must exceed 100 + 1e-12 * 101.
  return x.welfare > y.welfare + kSameWelfare * (1.0 + std::fabs(y.welfare));
}

}  // namespace optimal_tax
