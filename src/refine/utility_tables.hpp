// Utilities of perturbed bundles.
//
// A refinement pass may move each type's bundle by a steps of h in consumption
// and b steps in pre-tax income, a, b in {-1, 0, +1}. For the moved bundle
// (c_i + a h, z_i + b h) the search needs three utilities:
//   own[i][a][b]   to type i itself            (skill n_i),
//   upper[i][a][b] to the next-higher type i+1 (skill n_{i+1}), who might mimic it,
//   lower[i][a][b] to the next-lower type i-1  (skill n_{i-1}), who might mimic it,
// each ln c' + ln(1 - z'/s), or kInfeasible when the bundle is infeasible for
// that skill. Moves are stored at offsets a + 1 and b + 1.
//
// The three utilities share ln c': it is taken once per consumption move, and
// only ln(1 - z'/s) is taken per skill. Each entry is still ln c' + ln(1 - l)
// of the same operands, so the tables are those of bundleUtility, bit for bit.
#pragma once

#include <array>

#include "model/tables.hpp"

namespace optimal_tax {

// One value per move (a, b): [a + 1][b + 1].
using MoveValues = std::array<std::array<double, kMoveCount>, kMoveCount>;

// own for types 1..100, upper for 1..99, lower for 2..100; the rows upper[100]
// and lower[1] exist but are never read.
struct UtilityTables {
  std::array<MoveValues, kTypeCount + 1> own{};
  std::array<MoveValues, kTypeCount + 1> upper{};
  std::array<MoveValues, kTypeCount + 1> lower{};
};

// The moved quantity m h + x, the integer move converted to double first.
inline double movedBy(int move, double step, double value) {
  return static_cast<double>(move) * step + value;
}

// Fills the rows of type i (own, and upper and lower where they are read)
// from its current bundle. The rows of a type depend on its bundle alone.
void buildTypeUtilities(const Allocation& allocation, const SkillTable& n, double step, TypeIndex i,
                        UtilityTables& tables);

// Fills all three tables for the current allocation and step.
void buildUtilityTables(const Allocation& allocation, const SkillTable& n, double step,
                        UtilityTables& tables);

// The same tables, each entry valued on its own by bundleUtility: the plain
// form the shared-logarithm build is tested against.
void literalBuildUtilityTables(const Allocation& allocation, const SkillTable& n, double step,
                               UtilityTables& tables);

}  // namespace optimal_tax
