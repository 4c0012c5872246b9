// Which neighbours' bundles lie beyond the reach of the type above, where
// working means at least some least hours h (participation.min_hours).
//
// Type i could take type i - 1's bundle only by working z_{i-1} / n_i
// hours; below h it would not be working, and would take the transfer
// instead. So the envy of type i for that bundle is a constraint only
// where z_{i-1} >= h n_i. That makes the feasible set a union of pieces,
// one for each choice of side per pair: on one side the incentive row, on
// the other z_{i-1} <= h n_i (solver/neighbour_incentive_rows.hpp). Every
// choice's answer is incentive compatible. The choice is made from the
// start's incomes and revised from each answer, each pair at most once:
//   - a pair within reach whose incentive row binds while the lower income
//     lies below h n_i moves beyond reach, and a pair beyond reach whose
//     bound binds while the type above does not envy the lower bundle comes
//     within reach: either way the answer stays feasible and a binding
//     constraint gives way;
//   - where no pair moves so, the one pair beyond reach whose binding bound
//     is worth the most (its multiplier) comes within reach: the lower
//     income may rise past h n_i, at the price of the envy of the type
//     above, which the next solve weighs.
// The solver keeps the best answer and goes on from its choice.
#pragma once

#include <vector>

#include "model/tables.hpp"
#include "optimum/schedule_problem.hpp"
#include "solver/neighbour_incentive_rows.hpp"

namespace optimal_tax {

// The pairs whose lower income at x lies below the least hours of the type
// above; empty where the economy has no least hours.
BeyondReach beyondReachAt(const ScheduleProblem& problem, const Allocation& x);

// The choice being revised, and which pairs have moved already.
class ReachChoice {
 public:
  explicit ReachChoice(BeyondReach start) : beyond_(std::move(start)), moved_(beyond_.size(), 0) {}

  const BeyondReach& beyond() const { return beyond_; }
  // Revises the choice from an answer x to it and the multipliers of its
  // rows (laid out as the participation problem's), as above; whether it
  // moved any pair.
  bool revise(const ScheduleProblem& problem, const Allocation& x,
              const std::vector<double>& rowMultipliers);
  // Back to an earlier choice; the pairs that moved since stay moved.
  void restore(const BeyondReach& earlier) { beyond_ = earlier; }

 private:
  BeyondReach beyond_;
  std::vector<char> moved_;
};

}  // namespace optimal_tax
