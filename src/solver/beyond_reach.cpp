#include "solver/beyond_reach.hpp"

#include <cmath>

#include "model/preferences.hpp"

namespace optimal_tax {

namespace {

// An interior-point answer leaves a binding row this close to zero (its
// slack is the barrier parameter over the multiplier); a row that does not
// bind stands off by the model's own scale.
constexpr double kBindingRow = 1e-7;

// Type i's utility of its own bundle less that of type i - 1's.
double envyMargin(const ScheduleProblem& problem, const Allocation& x, TypeIndex i) {
  const Preferences& preferences = problem.preferences();
  return bundleUtility(x.c[i], x.z[i], problem.n[i], preferences) -
         bundleUtility(x.c[i - 1], x.z[i - 1], problem.n[i], preferences);
}

}  // namespace

BeyondReach beyondReachAt(const ScheduleProblem& problem, const Allocation& x) {
  const double leastHours = problem.model.leastHours();
  const int types = x.typeCount();
  BeyondReach beyond;
  if (!(leastHours > 0.0)) {
    return beyond;
  }
  beyond.assign(static_cast<std::size_t>(types) + 1, 0);
  for (TypeIndex i = 2; i <= types; ++i) {
    beyond[static_cast<std::size_t>(i)] = x.z[i - 1] < leastHours * problem.n[i] ? 1 : 0;
  }
  return beyond;
}

bool ReachChoice::revise(const ScheduleProblem& problem, const Allocation& x,
                         const std::vector<double>& rowMultipliers) {
  const double leastHours = problem.model.leastHours();
  const int types = x.typeCount();
  bool movedAny = false;
  std::size_t mostWorth = 0;
  double worth = 0.0;
  for (std::size_t i = 2; i < beyond_.size(); ++i) {
    if (moved_[i] != 0) {
      continue;
    }
    const TypeIndex type = static_cast<TypeIndex>(i);
    const double least = leastHours * problem.n[type];
    const double envy = envyMargin(problem, x, type);
    const bool within = beyond_[i] == 0;
    const bool bindingBelow = within && x.z[type - 1] < least && envy <= kBindingRow;
    const bool boundBinds = !within && least - x.z[type - 1] <= kBindingRow * least;
    if (bindingBelow || (boundBinds && envy >= 0.0)) {
      beyond_[i] = within ? 1 : 0;
      moved_[i] = 1;
      movedAny = true;
    } else if (boundBinds) {
      const std::size_t row =
          static_cast<std::size_t>(NeighbourIncentiveRows::pairRow(types, 0, type - 1));
      const double value = row < rowMultipliers.size() ? std::fabs(rowMultipliers[row]) : 0.0;
      if (value > worth) {
        worth = value;
        mostWorth = i;
      }
    }
  }
  if (!movedAny && mostWorth != 0) {
    beyond_[mostWorth] = 0;
    moved_[mostWorth] = 1;
    movedAny = true;
  }
  return movedAny;
}

}  // namespace optimal_tax
