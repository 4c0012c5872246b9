// The per-type tables of the economy, owned by the run for its whole life.
//
// Types are named 1..kTypeCount, type 1 having the lowest skill. Every per-type
// table is indexed by the type itself: slot 0 exists only so that index i means
// type i, and is never read.
#pragma once

#include <array>

#include "model/constants.hpp"

namespace optimal_tax {

// A worker type, 1..kTypeCount.
using TypeIndex = int;

// A table with one double per type, indexed 1..kTypeCount.
using PerType = std::array<double, kTypeCount + 1>;

// Skill (wage per unit of hours) of each type.
using SkillTable = PerType;

// The bundle (consumption c[i], pre-tax income z[i]) of every type. Hours of
// type i are z[i] / n[i].
struct Allocation {
  PerType c{};
  PerType z{};
};

}  // namespace optimal_tax
