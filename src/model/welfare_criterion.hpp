// How much a type's utility counts in the government's objective.
//
//   utilitarian:        W(u) = u
//   inequality-averse:  W(u) = -exp(-eps u) / eps,  eps > 0
//   weighted:           W(u) = u, times the type's social weight
//   maximin:            no sum: the least utility of any type
//
// The second is concave in u, so a unit of utility is worth more to a
// worse-off type (W'(u) = exp(-eps u)); as eps -> 0 it ranks schedules as the
// utilitarian sum does, and as eps grows it comes to rank them as maximin
// does. An infeasible bundle (u = kInfeasible) stays kInfeasible under
// every criterion. Incentive checks never use W: they compare a type's own
// utilities.
#pragma once

#include "model/economy.hpp"
#include "model/tables.hpp"

namespace optimal_tax {

double criterionValue(double utility, const WelfareOptions& welfare);

// The criterion over the types, taken in type order: the weighted sum
// W = W + w_i W(u_i) (w_i the type's welfare weight, model/type_masses.hpp,
// exactly W + W(u_i) when the weights are empty), or for maximin the least
// u_i.
class WelfareSum {
 public:
  WelfareSum(const WelfareOptions& welfare, const PerType& weights);
  void add(TypeIndex i, double utility);
  double value() const { return value_; }

 private:
  const WelfareOptions& welfare_;
  const PerType& weights_;
  bool maximin_;
  double value_;
};

}  // namespace optimal_tax
