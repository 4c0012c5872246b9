// Utilities of perturbed bundles.
//
// A refinement pass may move each type's bundle by a steps of h in consumption
// and b steps in pre-tax income, a, b in {-1, 0, +1}. For the moved bundle
// (c_i + a h, z_i + b h) the search needs three utilities:
//   own[i][a][b]   to type i itself            (skill n_i),
//   upper[i][a][b] to the next-higher type i+1 (skill n_{i+1}), who might mimic it,
//   lower[i][a][b] to the next-lower type i-1  (skill n_{i-1}), who might mimic it,
// each ln c' + beta ln(1 - z'/s), or kInfeasible when the bundle is infeasible
// for that skill; and what the moved bundle is worth to the government,
// W(own[i][a][b]) under the welfare criterion (the utility itself for the
// utilitarian sum, so no table is kept for it). Moves are stored at offsets
// a + 1 and b + 1.
//
// The three utilities share ln c': it is taken once per consumption move, and
// only ln(1 - z'/s) is taken per skill. Each entry is still ln c' + beta ln(1 - l)
// of the same operands, so the tables are those of bundleUtility, bit for bit.
#pragma once

#include <array>
#include <vector>

#include "model/economy.hpp"
#include "model/preferences.hpp"
#include "model/tables.hpp"

namespace optimal_tax {

// One value per move (a, b): [a + 1][b + 1].
using MoveValues = std::array<std::array<double, kMoveCount>, kMoveCount>;

// How bundles are valued: the workers' preferences and the government's
// criterion.
struct Valuation {
  Preferences preferences;
  WelfareOptions welfare;

  Valuation() = default;
  explicit Valuation(const Economy& economy)
      : preferences(economy.preferences), welfare(economy.welfare) {}
  bool utilitarian() const { return welfare.criterion == WelfareCriterion::Utilitarian; }
};

// The logarithms one type's rows were last built from. A type that moved one
// step usually has two of its three moved consumptions and incomes exactly as
// before (c + h is the same double as last pass's moved c + h), and every
// logarithm here is a pure function of its argument, so a rebuild takes the
// remembered value of an argument it has seen and a logarithm only of a new
// one. The leisure terms also depend on the skill they were taken for and on
// the preferences, which are remembered with them.
struct RememberedLogs {
  static constexpr int kSkills = 3;  // the type's own, the next-higher and the next-lower
  std::array<double, kMoveCount> consumption;
  std::array<double, kMoveCount> logConsumption;
  std::array<double, kMoveCount> income;
  std::array<double, kSkills> skill;
  std::array<std::array<bool, kMoveCount>, kSkills> hoursFeasible;
  std::array<std::array<double, kMoveCount>, kSkills> leisureTerm;
  Preferences preferences;

  // Nothing remembered: NaN equals no argument.
  RememberedLogs();
};

// own for types 1..N, upper for 1..N-1, lower for 2..N; the rows upper[N]
// and lower[1] exist but are never read. welfare, for any criterion but the
// utilitarian one, holds W(own) for types 1..N.
struct UtilityTables {
  std::vector<MoveValues> own;
  std::vector<MoveValues> upper;
  std::vector<MoveValues> lower;
  std::vector<MoveValues> welfare;
  std::vector<RememberedLogs> remembered;

  UtilityTables() = default;
  UtilityTables(int typeCount, const Valuation& valuation);
  int typeCount() const { return static_cast<int>(own.size()) - 1; }
  // What the search maximises the sum of.
  const std::vector<MoveValues>& objective() const { return welfare.empty() ? own : welfare; }
};

// The moved quantity m h + x, the integer move converted to double first.
inline double movedBy(int move, double step, double value) {
  return static_cast<double>(move) * step + value;
}

// Fills the rows of type i (own, welfare, and upper and lower where they are
// read) from its current bundle. The rows of a type depend on its bundle alone.
void buildTypeUtilities(const Allocation& allocation, const SkillTable& n, double step, TypeIndex i,
                        const Valuation& valuation, UtilityTables& tables);

// The same rows with each entry valued on its own by bundleUtility: the way
// of the isoelastic form, whose utilities share no logarithms.
void literalTypeUtilities(const Allocation& allocation, const SkillTable& n, double step,
                          TypeIndex i, const Valuation& valuation, UtilityTables& tables);

// Fills all the tables for the current allocation and step, in the way of
// the economy's form of preferences (chosen once for all the types).
void buildUtilityTables(const Allocation& allocation, const SkillTable& n, double step,
                        const Valuation& valuation, UtilityTables& tables);

// The same tables, each entry valued on its own by bundleUtility: the plain
// form the shared-logarithm build is tested against.
void literalBuildUtilityTables(const Allocation& allocation, const SkillTable& n, double step,
                               const Valuation& valuation, UtilityTables& tables);

}  // namespace optimal_tax
