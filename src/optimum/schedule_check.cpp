#include "optimum/schedule_check.hpp"

#include <algorithm>
#include <cmath>

#include "model/participation_measures.hpp"
#include "model/preferences.hpp"
#include "model/schedule_measures.hpp"

namespace optimal_tax {

OptimumCheck checkSchedule(const ScheduleProblem& problem, const Allocation& x) {
  const Preferences& preferences = problem.preferences();
  const int types = x.typeCount();
  OptimumCheck check;
  check.largestViolation = largestViolationAnyPair(x, problem.n, preferences);
  check.budgetGap = totalRevenue(x, problem.model.masses) - problem.flatTaxRevenue;
  check.withinBounds = true;
  check.incomeRises = true;
  for (TypeIndex i = 1; i <= types; ++i) {
    check.withinBounds = check.withinBounds && x.c[i] >= preferences.minConsumption &&
                         x.z[i] >= 0.0 && x.z[i] <= preferences.maxHours * problem.n[i];
    if (i < types) {
      check.incomeRises = check.incomeRises && x.z[i] <= x.z[i + 1];
    }
  }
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
  check.budgetGap =
      participationRevenue(x, transfer, problem.n, problem.model) - problem.flatTaxRevenue;
  check.withinBounds = check.withinBounds && transfer >= problem.preferences().minConsumption;
  for (TypeIndex i = 1; i <= types; ++i) {
    check.withinBounds = check.withinBounds && x.z[i] >= margin.minHours * problem.n[i];
  }
  check.passed = check.largestViolation <= kViolationTolerance &&
                 std::fabs(check.budgetGap) <= kBudgetTolerancePerType * types &&
                 check.withinBounds && check.incomeRises;
  return check;
}

std::vector<std::pair<TypeIndex, TypeIndex>> bunchedGroups(const Allocation& x) {
  std::vector<std::pair<TypeIndex, TypeIndex>> groups;
  const int types = x.typeCount();
  const double tolerance =
      kBunchingTolerance * std::min(1.0, static_cast<double>(kBunchingToleranceTypes) / types);
  TypeIndex first = 1;
  for (TypeIndex i = 1; i <= types; ++i) {
    const bool joinsNext =
        i < types && x.z[i + 1] - x.z[i] <= tolerance * (1.0 + std::fabs(x.z[i]));
    if (!joinsNext) {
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
  return x.welfare > y.welfare + kSameWelfare * (1.0 + std::fabs(y.welfare));
}

}  // namespace optimal_tax
