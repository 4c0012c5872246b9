// The incentive rows of the schedule problem in bundles, between
// neighbouring types, as every formulation in bundles has them: with
// c_i at index i - 1 and z_i at N + i - 1,
//
//   row 1 + (i - 2), i = 2..N:    u_i(c_i, z_i) - u_i(c_{i-1}, z_{i-1}) >= 0
//                                 (type i does not envy the type below);
//   row N + (i - 1), i = 1..N-1:  U_i(c_i, z_i) - U_i(c_{i+1}, z_{i+1}) >= 0
//                                 (nor the type above, in the rising function
//                                 U of u the preferences keep defined where
//                                 type i could not earn that bundle);
//   row 2N - 1 + (i - 1):         z_{i+1} - z_i >= 0 (income rises).
//
// 3(N - 1) rows after the budget's row 0, ten Jacobian entries a pair, and
// each row's curvature within the two types' 2x2 blocks.
//
// Where working means at least some least hours h (the participation
// margin), type i cannot take type i - 1's bundle when z_{i-1} < h n_i: its
// envy of it is no constraint. Which side of that line each pair lies on
// is a choice the solve is given (BeyondReach): a pair taken as beyond
// reach has the row
//
//   h n_i - z_{i-1} >= 0   in place of the downward incentive row,
//
// so that every answer of a given choice is an allocation no type can
// better (every income below type i's least lies below for the types below
// it as well), and the best choice is found by solving again
// (solver/nonlinear_solver.hpp).
#pragma once

#include <IpTNLP.hpp>
#include <vector>

#include "model/preferences.hpp"
#include "model/tables.hpp"
#include "solver/sparse_derivatives.hpp"

namespace optimal_tax {

// For each type i (1..N, the first unused), whether the bundle of type
// i - 1 is taken as beyond its reach; empty where every pair is within it.
using BeyondReach = std::vector<char>;

class NeighbourIncentiveRows {
 public:
  NeighbourIncentiveRows(const Preferences& preferences, const SkillTable& n, int types)
      : preferences_(preferences), n_(n), types_(types) {}
  // With the pairs of beyond (1..N) beyond reach at the least hours.
  NeighbourIncentiveRows(const Preferences& preferences, const SkillTable& n, int types,
                         const BeyondReach& beyond, double leastHours)
      : preferences_(preferences), n_(n), types_(types), beyond_(beyond), leastHours_(leastHours) {}

  static Ipopt::Index rowCount(int types) { return 3 * (types - 1); }
  static Ipopt::Index jacobianEntries(int types) { return (types - 1) * (4 + 4 + 2); }
  Ipopt::Index end() const { return 1 + rowCount(types_); }
  // The rows after the budget come in three blocks of one row per pair of
  // neighbours (i, i + 1), i = 1..N - 1: i + 1 not envying i, i not
  // envying i + 1, income rising. The row of a block's pair.
  static constexpr int kBlocks = 3;
  static Ipopt::Index pairRow(int types, int block, TypeIndex lower) {
    return 1 + block * (types - 1) + (lower - 1);
  }

  // The rows' values into g; false outside the preferences' domain (the
  // solver then shortens its step).
  bool values(const Ipopt::Number* x, Ipopt::Number* g) const;
  // The rows' Jacobian entries, their structure where x is absent.
  bool jacobian(const Ipopt::Number* x, JacobianEntries& entry) const;
  // The rows' multipliers times their second derivatives, into the blocks.
  bool addCurvature(const Ipopt::Number* x, const Ipopt::Number* lambda,
                    HessianBlocks& blocks) const;

 private:
  Ipopt::Index c(TypeIndex i) const { return i - 1; }
  Ipopt::Index z(TypeIndex i) const { return types_ + i - 1; }
  Ipopt::Index downward(TypeIndex i) const { return pairRow(types_, 0, i - 1); }
  Ipopt::Index upward(TypeIndex i) const { return pairRow(types_, 1, i); }
  Ipopt::Index rising(TypeIndex i) const { return pairRow(types_, 2, i); }

  // Type i's utility of type j's bundle, and its compared utility.
  bool utilityOf(const Ipopt::Number* x, TypeIndex i, TypeIndex j, UtilityTerms& u) const {
    return preferences_.utilityTerms(x[c(j)], x[z(j)], n_[i], u);
  }
  bool comparedOf(const Ipopt::Number* x, TypeIndex i, TypeIndex j, UtilityTerms& u) const {
    return preferences_.comparedUtility(x[c(j)], x[z(j)], n_[i], u);
  }

  bool beyondReach(TypeIndex i) const {
    return !beyond_.empty() && beyond_[static_cast<std::size_t>(i)] != 0;
  }

  const Preferences& preferences_;
  const SkillTable& n_;
  int types_;
  BeyondReach beyond_;
  double leastHours_ = 0.0;
};

}  // namespace optimal_tax
