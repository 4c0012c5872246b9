/*
 * Lets a worker pick from a finite list of (income, consumption) bundles. choose scores every
 * bundle the worker may take, then keeps the highest income among those within kMenuTieTolerance
 * of the best score. taxAt answers only at listed incomes, by exact match, and grant reads the tax
 * at income 0.
 */
#include "schedule/menu_schedule.hpp"

namespace optimal_tax {

MenuSchedule::MenuSchedule(std::vector<double> incomes, std::vector<double> consumptions)
    : incomes_(std::move(incomes)), consumptions_(std::move(consumptions)) {}

ScheduleChoice MenuSchedule::choose(double skill, const Preferences& preferences,
                                    double leastIncome) const {
  std::vector<double> utilities(incomes_.size());
  // Starting at kInfeasible means a menu with no bundle at or above leastIncome leaves most
  // unchanged and returns the default choice.
  double most = kInfeasible;
  for (std::size_t k = 0; k < incomes_.size(); ++k) {
    utilities[k] = incomes_[k] < leastIncome
                       ? kInfeasible
                       : bundleUtility(consumptions_[k], incomes_[k], skill, preferences);
    most = utilities[k] > most ? utilities[k] : most;
  }
  ScheduleChoice best;
  if (most == kInfeasible) {
    return best;
  }
  for (std::size_t k = 0; k < incomes_.size(); ++k) {
    // With utilities 1.0 and 1.0 - kMenuTieTolerance / 2, both count as best, and the bundle with
    // the larger income wins.
    const bool asGood = utilities[k] != kInfeasible && utilities[k] >= most - kMenuTieTolerance;
    if (asGood && (!best.feasible || incomes_[k] > best.income)) {
      best = ScheduleChoice{true, incomes_[k], consumptions_[k], utilities[k], -1};
    }
  }
  return best;
}

std::optional<double> MenuSchedule::taxAt(double income) const {
  for (std::size_t k = 0; k < incomes_.size(); ++k) {
    if (incomes_[k] == income) {
      return income - consumptions_[k];
    }
  }
  return std::nullopt;
}

double MenuSchedule::grant() const {
  const std::optional<double> tax = taxAt(0.0);
  // A menu without a bundle at zero income has grant 0.
  return tax ? -*tax : 0.0;
}

}  // namespace optimal_tax
