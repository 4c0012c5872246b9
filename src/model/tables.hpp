// The per-type tables of the economy, owned by the run for its whole life.
//
// Types are named 1..N, type 1 having the lowest skill. Every per-type table
// is indexed by the type itself: slot 0 exists only so that index i means
// type i, and is never read. Tables are sized once, before the first stage.
#pragma once

#include <vector>

#include "model/constants.hpp"

namespace optimal_tax {

// A worker type, 1..N.
using TypeIndex = int;

// A table with one double per type, indexed 1..N (N + 1 slots).
using PerType = std::vector<double>;

inline PerType perType(int typeCount) {
  return PerType(static_cast<std::size_t>(typeCount) + 1, 0.0);
}

// Skill (wage per unit of hours) of each type.
using SkillTable = PerType;

// The bundle (consumption c[i], pre-tax income z[i]) of every type. Hours of
// type i are z[i] / n[i].
struct Allocation {
  PerType c;
  PerType z;

  Allocation() = default;
  explicit Allocation(int typeCount) : c(perType(typeCount)), z(perType(typeCount)) {}
  int typeCount() const { return static_cast<int>(c.size()) - 1; }

  bool operator==(const Allocation&) const = default;
};

}  // namespace optimal_tax
