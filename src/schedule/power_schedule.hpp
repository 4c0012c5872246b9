// A schedule of constant rate of progressivity p:
//
//     T(z) = z - level z^(1 - p) - grant,   consumption c(z) = level z^(1 - p) + grant,
//
// whose marginal rate 1 - level (1 - p) z^(-p) rises with income for p > 0.
// Consumption is concave in income for p >= 0, and utility along it then
// has one peak, found by bisection on the slope of utility over every
// income the worker can earn; for p < 0 it need not, so the best income is
// found from a scan of those incomes, refined by bisection around the best
// of them. Both ends are compared.
#pragma once

#include "schedule/tax_schedule.hpp"

namespace optimal_tax {

class PowerSchedule : public TaxSchedule {
 public:
  PowerSchedule(double level, double progressivity, double grant)
      : level_(level), progressivity_(progressivity), grant_(grant) {}

  ScheduleChoice choose(double skill, const Preferences& preferences,
                        double leastIncome) const override;
  std::optional<double> taxAt(double income) const override {
    return income - consumptionAt(income);
  }
  std::optional<double> marginalRateAt(double income) const override;
  const std::vector<double>& kinks() const override { return kinks_; }
  double grant() const override { return grant_; }

  // Incomes the scan looks at, evenly spaced over what a worker can earn.
  static constexpr int kScanPoints = 257;

 private:
  double consumptionAt(double income) const;
  // The slope of utility along the schedule at income z: positive where
  // more income is better (also where consumption is still below the floor).
  double utilitySlope(double z, double skill, const Preferences& preferences) const;

  double level_;
  double progressivity_;
  double grant_;
  std::vector<double> kinks_;
};

}  // namespace optimal_tax
