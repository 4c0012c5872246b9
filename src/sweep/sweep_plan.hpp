// What a sweep runs: the same economy once for every value of one numeric
// key of the one list of keys.
//
//   --sweep skills.log_sd=0.2:0.6:0.05     from, to, step (both ends included)
//   --sweep welfare.aversion=0.5,1,2,4     a list
//
// A key the economy does not read (the aversion of a utilitarian economy,
// the distribution keys beside skills.levels) is refused as it is in an
// economy file, and so is a value outside the key's range.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/economy.hpp"
#include "model/economy_keys.hpp"

namespace optimal_tax {

struct SweepPlan {
  const EconomyKey* key = nullptr;
  std::vector<double> values;
};

// The sweep a --sweep argument asks for, checked against the base economy;
// the reason otherwise.
struct SweepPlanResult {
  SweepPlan plan;
  std::optional<std::string> error;
};

SweepPlanResult parseSweep(const std::string& argument, const Economy& base);

// The base economy with the key set to the value (which parseSweep checked).
Economy economyWith(const Economy& base, const EconomyKey& key, double value);

}  // namespace optimal_tax
