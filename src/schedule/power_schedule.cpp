#include "schedule/power_schedule.hpp"

#include <cmath>

namespace optimal_tax {

double PowerSchedule::consumptionAt(double income) const {
  return level_ * std::pow(income, 1.0 - progressivity_) + grant_;
}

std::optional<double> PowerSchedule::marginalRateAt(double income) const {
  if (!(income > 0.0) && progressivity_ > 0.0) {
    return std::nullopt;  // the rate falls without bound towards zero income
  }
  return 1.0 - level_ * (1.0 - progressivity_) * std::pow(income, -progressivity_);
}

double PowerSchedule::utilitySlope(double z, double skill, const Preferences& preferences) const {
  const double c = consumptionAt(z);
  if (c < preferences.minConsumption) {
    return 1.0;  // consumption rises with income: the floor lies above
  }
  UtilityTerms u{};
  if (!preferences.utilityTerms(c, z, skill, u)) {
    return -1.0;  // beyond the day: less income
  }
  const double slope = level_ * (1.0 - progressivity_) * std::pow(z, -progressivity_);
  return u.dc * slope + u.dz;
}

ScheduleChoice PowerSchedule::choose(double skill, const Preferences& preferences,
                                     double leastIncome) const {
  const double most = incomeWithinHours(preferences.maxHours, skill, preferences.maxHours);
  ScheduleChoice best;
  auto consider = [&](double z) {
    const double c = consumptionAt(z);
    const double u = bundleUtility(c, z, skill, preferences);
    if (u != kInfeasible &&
        (!best.feasible || u > best.utility || (u == best.utility && z > best.income))) {
      best = ScheduleChoice{true, z, c, u, -1};
    }
  };
  // The scan's points from the least income up: exactly the points from 0
  // where every income is allowed.
  auto at = [&](int k) {
    return leastIncome == 0.0 ? most * k / (kScanPoints - 1)
                              : leastIncome + (most - leastIncome) * k / (kScanPoints - 1);
  };
  if (progressivity_ >= 0.0) {
    // Consumption concave in income: utility along the schedule is concave
    // and has one peak, which bisection on its slope finds from the ends.
    double lo = leastIncome;
    double hi = most;
    for (int iteration = 0; iteration < 200 && lo < hi; ++iteration) {
      const double middle = 0.5 * (lo + hi);
      if (middle <= lo || middle >= hi) {
        break;
      }
      (utilitySlope(middle, skill, preferences) > 0.0 ? lo : hi) = middle;
    }
    for (const double z : {leastIncome, lo, hi, most}) {
      consider(z);
    }
    return best;
  }
  int bestPoint = -1;
  for (int k = 0; k < kScanPoints; ++k) {
    const double z = k == kScanPoints - 1 ? most : at(k);
    const bool wasFeasible = best.feasible;
    const double before = best.utility;
    consider(z);
    if (best.feasible && (!wasFeasible || best.utility != before)) {
      bestPoint = k;
    }
  }
  if (bestPoint < 0) {
    return best;
  }
  // The peak lies between the scan's neighbours of its best point.
  double lo = bestPoint == 0 ? leastIncome : at(bestPoint - 1);
  double hi = bestPoint == kScanPoints - 1 ? most : at(bestPoint + 1);
  for (int iteration = 0; iteration < 200 && lo < hi; ++iteration) {
    const double middle = 0.5 * (lo + hi);
    if (middle <= lo || middle >= hi) {
      break;
    }
    (utilitySlope(middle, skill, preferences) > 0.0 ? lo : hi) = middle;
  }
  consider(lo);
  consider(hi);
  return best;
}

}  // namespace optimal_tax
