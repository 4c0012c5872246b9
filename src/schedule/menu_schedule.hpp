// A menu: a finite list of bundles (income, consumption), each type taking
// the one it likes best among those it can earn. Bundles whose utilities
// lie within kMenuTieTolerance of the best are equally good, and the type
// takes the one of higher income (as a type indifferent between its own
// bundle and its lower neighbour's, in an optimum, keeps its own).
#pragma once

#include "schedule/tax_schedule.hpp"

namespace optimal_tax {

class MenuSchedule : public TaxSchedule {
 public:
  MenuSchedule(std::vector<double> incomes, std::vector<double> consumptions);

  ScheduleChoice choose(double skill, const Preferences& preferences,
                        double leastIncome) const override;
  std::optional<double> taxAt(double income) const override;
  std::optional<double> marginalRateAt(double) const override { return std::nullopt; }
  const std::vector<double>& kinks() const override { return kinks_; }
  double grant() const override;

 private:
  std::vector<double> incomes_;
  std::vector<double> consumptions_;
  std::vector<double> kinks_;
};

}  // namespace optimal_tax
