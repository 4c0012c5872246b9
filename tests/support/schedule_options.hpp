// Schedules in force written as their options, for the tests.
#pragma once

#include <utility>
#include <vector>

#include "model/economy.hpp"

namespace optimal_tax::testing {

// Brackets from 0: the marginal rate above each threshold, and the grant.
inline ScheduleOptions brackets(std::vector<double> thresholds, std::vector<double> rates,
                                double grant) {
  ScheduleOptions s;
  s.form = ScheduleForm::Brackets;
  s.thresholds = std::move(thresholds);
  s.rates = std::move(rates);
  s.grant = grant;
  return s;
}

}  // namespace optimal_tax::testing
