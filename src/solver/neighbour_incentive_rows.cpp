/*
 * Evaluates the neighbour incentive rows for the solver: their values, their Jacobian entries and
 * their multiplier-weighted curvature. Each method first walks types 2..N for the downward rows,
 * then types 1..N-1 for the upward and rising rows. A pair marked beyond reach is swapped for the
 * linear row h n_i - z_{i-1}, which contributes no curvature. Any failed utility evaluation
 * returns false.
 */
#include "solver/neighbour_incentive_rows.hpp"

#include <cmath>

namespace optimal_tax {

namespace {

// multiplier times the second derivatives of u in the block of type i.
void addUtilityCurvature(HessianBlocks& blocks, TypeIndex i, double multiplier,
                         const UtilityTerms& u) {
  blocks.levelLevel[i] += multiplier * u.dcc;
  blocks.incomeLevel[i] += multiplier * u.dcz;
  blocks.incomeIncome[i] += multiplier * u.dzz;
}

}  // namespace

bool NeighbourIncentiveRows::values(const Ipopt::Number* x, Ipopt::Number* g) const {
  for (TypeIndex i = 2; i <= types_; ++i) {
    if (beyondReach(i)) {
      // This row needs no utility evaluation, so it has a value even where type i's utility of the
      // lower bundle is undefined.
      g[downward(i)] = leastHours_ * n_[i] - x[z(i - 1)];
      continue;
    }
    UtilityTerms mine{};
    UtilityTerms theirs{};
    if (!utilityOf(x, i, i, mine) || !utilityOf(x, i, i - 1, theirs)) {
      return false;
    }
    g[downward(i)] = mine.value - theirs.value;
  }
  for (TypeIndex i = 1; i < types_; ++i) {
    UtilityTerms mine{};
    UtilityTerms theirs{};
    if (!comparedOf(x, i, i, mine) || !comparedOf(x, i, i + 1, theirs)) {
      return false;
    }
    g[upward(i)] = mine.value - theirs.value;
    // A non-finite compared utility fails the evaluation in the same way as a domain error.
    if (!std::isfinite(g[upward(i)])) {
      return false;
    }
    // The rising row is linear, with entries +1 on z_{i+1} and -1 on z_i.
    g[rising(i)] = x[z(i + 1)] - x[z(i)];
  }
  return true;
}

bool NeighbourIncentiveRows::jacobian(const Ipopt::Number* x, JacobianEntries& entry) const {
  // Without values only the structure is wanted: no utility is evaluated, and the zeroed terms are
  // passed in the same order.
  const bool withValues = entry.withValues();
  for (TypeIndex i = 2; i <= types_; ++i) {
    UtilityTerms mine{};
    UtilityTerms theirs{};
    if (beyondReach(i)) {
      // The same four entries, so that the structure is one for every
      // choice: the linear row's are 0, 0, 0 and -1.
      mine = UtilityTerms{};
      theirs = UtilityTerms{};
      // With everything else zero, the last entry is -1 on z_{i-1}, the derivative of h n_i -
      // z_{i-1}.
      theirs.dz = 1.0;
    } else if (withValues && (!utilityOf(x, i, i, mine) || !utilityOf(x, i, i - 1, theirs))) {
      return false;
    }
    entry(downward(i), c(i), mine.dc);
    entry(downward(i), z(i), mine.dz);
    entry(downward(i), c(i - 1), -theirs.dc);
    entry(downward(i), z(i - 1), -theirs.dz);
  }
  for (TypeIndex i = 1; i < types_; ++i) {
    UtilityTerms mine{};
    UtilityTerms theirs{};
    if (withValues && (!comparedOf(x, i, i, mine) || !comparedOf(x, i, i + 1, theirs))) {
      return false;
    }
    entry(upward(i), c(i), mine.dc);
    entry(upward(i), z(i), mine.dz);
    entry(upward(i), c(i + 1), -theirs.dc);
    entry(upward(i), z(i + 1), -theirs.dz);
    // This gives ten entries per pair, matching jacobianEntries.
    entry(rising(i), z(i + 1), 1.0);
    entry(rising(i), z(i), -1.0);
  }
  return true;
}

bool NeighbourIncentiveRows::addCurvature(const Ipopt::Number* x, const Ipopt::Number* lambda,
                                          HessianBlocks& blocks) const {
  for (TypeIndex i = 2; i <= types_; ++i) {
    if (beyondReach(i)) {
      continue;  // a linear row
    }
    UtilityTerms mine{};
    UtilityTerms theirs{};
    if (!utilityOf(x, i, i, mine) || !utilityOf(x, i, i - 1, theirs)) {
      return false;
    }
    addUtilityCurvature(blocks, i, lambda[downward(i)], mine);
    // The neighbour's bundle enters the row with a minus, so its curvature goes into type i-1's
    // block with the multiplier negated.
    addUtilityCurvature(blocks, i - 1, -lambda[downward(i)], theirs);
  }
  for (TypeIndex i = 1; i < types_; ++i) {
    UtilityTerms mine{};
    UtilityTerms theirs{};
    if (!comparedOf(x, i, i, mine) || !comparedOf(x, i, i + 1, theirs)) {
      return false;
    }
    addUtilityCurvature(blocks, i, lambda[upward(i)], mine);
    addUtilityCurvature(blocks, i + 1, -lambda[upward(i)], theirs);
  }
  return true;
}

}  // namespace optimal_tax
