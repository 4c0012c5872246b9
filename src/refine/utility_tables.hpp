// Utilities of perturbed bundles.
//
// A refinement pass may move each type's bundle by a steps of h in consumption
// and b steps in pre-tax income, a, b in {-1, 0, +1}. For the moved bundle
// (c_i + a h, z_i + b h) the search needs three utilities:
//   own[i][a][b]   to type i itself            (skill n_i),
//   upper[i][a][b] to the next-higher type i+1 (skill n_{i+1}), who might mimic it,
//   lower[i][a][b] to the next-lower type i-1  (skill n_{i-1}), who might mimic it,
// each u(c', z'/s), or kInfeasible when the bundle is infeasible for that
// skill; and what the moved bundle is worth to the government, w_i W(own[i][a][b])
// under the welfare criterion (the utility itself for a plain sum of
// utilities, so no table is kept for it). Moves are stored at offsets a + 1
// and b + 1.
//
// Where utility is a consumption part plus an hours part (ln c' + beta
// ln(1 - l') for log-leisure preferences), the three utilities share the
// consumption part: it is taken once per consumption move, and only the hours
// part per skill. Each entry is still the sum of the same two parts of the
// same operands, so the tables are those of bundleUtility, bit for bit.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "model/model.hpp"
#include "model/preferences.hpp"
#include "model/tables.hpp"

namespace optimal_tax {

// One value per move (a, b): [a + 1][b + 1].
using MoveValues = std::array<std::array<double, kMoveCount>, kMoveCount>;

// How bundles are valued: the workers' preferences, the government's
// criterion and the weights of its sum (the social weights: the refinement
// runs only where every type's mass is 1).
struct Valuation {
  std::shared_ptr<const Preferences> preferences;
  std::shared_ptr<const SocialWelfare> criterion;
  PerType welfareWeights;

  // The built-in economy's.
  Valuation() : Valuation(Model(Economy::builtIn())) {}
  explicit Valuation(const Model& model)
      : preferences(model.preferences),
        criterion(model.criterion),
        welfareWeights(model.welfareWeights) {}
  // Whether the government's value of a bundle is its utility itself.
  bool sumsUtilities() const { return criterion->linear() && welfareWeights.empty(); }
};

// The parts one type's rows were last built from (model/moved_bundle_parts.hpp),
// and the preferences they belong to.
struct RememberedParts {
  MovedBundleParts parts;
  // Held, so that no other preferences can take their address.
  std::shared_ptr<const Preferences> preferences;
};

// own for types 1..N, upper for 1..N-1, lower for 2..N; the rows upper[N]
// and lower[1] exist but are never read. welfare, unless the government's
// value of a bundle is its utility, holds w_i W(own) for types 1..N.
struct UtilityTables {
  std::vector<MoveValues> own;
  std::vector<MoveValues> upper;
  std::vector<MoveValues> lower;
  std::vector<MoveValues> welfare;
  std::vector<RememberedParts> remembered;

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
// of preferences that are no sum of a consumption and an hours part.
void literalTypeUtilities(const Allocation& allocation, const SkillTable& n, double step,
                          TypeIndex i, const Valuation& valuation, UtilityTables& tables);

// Fills all the tables for the current allocation and step, sharing parts
// where the preferences are separable (chosen once for all the types).
void buildUtilityTables(const Allocation& allocation, const SkillTable& n, double step,
                        const Valuation& valuation, UtilityTables& tables);

// The same tables, each entry valued on its own by bundleUtility: the plain
// form the shared-logarithm build is tested against.
void literalBuildUtilityTables(const Allocation& allocation, const SkillTable& n, double step,
                               const Valuation& valuation, UtilityTables& tables);

}  // namespace optimal_tax
