// What a sweep runs: the same economy once for every value of one numeric
// key of the one list of keys.
//
//   --sweep skills.log_sd=0.2:0.6:0.05     from, to, step (both ends included)
//   --sweep welfare.aversion=0.5,1,2,4     a list
//   --sweep schedule.rates.2=0.2:0.5:0.05  one entry of a list of numbers, counted
//                                          from 1 (the second rate here)
//
// With a schedule in force, each value's row also says what a reform that
// harms nobody would leave over and what the optimum of the schedule's
// revenue is worth against it.
// A key the economy does not read (the aversion of a utilitarian economy,
// the distribution keys beside skills.levels) is refused as it is in an
// economy file, and so is a value outside the key's range.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/economy.hpp"
#include "model/economy_keys.hpp"
#include "schedule/simple_form.hpp"

namespace optimal_tax {

struct SweepPlan {
  const EconomyKey* key = nullptr;
  // The entry of a list key swept, counted from 1; 0 for a number key.
  std::size_t entry = 0;
  std::vector<double> values;
  bool withSchedule = false;       // the economy gives a schedule in force
  bool withParticipation = false;  // workers choose whether to work at all
  // The simple forms whose best schedule each value searches (--best).
  std::vector<SimpleForm> best;

  // As the command line names it: "skills.log_sd", "schedule.rates.2".
  std::string name() const;
};

// The sweep a --sweep argument asks for, checked against the base economy;
// the reason otherwise.
struct SweepPlanResult {
  SweepPlan plan;
  std::optional<std::string> error;
};

SweepPlanResult parseSweep(const std::string& argument, const Economy& base);

// The base economy with the swept key (or entry) set to the value (which
// parseSweep checked).
Economy economyWith(const Economy& base, const SweepPlan& plan, double value);

}  // namespace optimal_tax
