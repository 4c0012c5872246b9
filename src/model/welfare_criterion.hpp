// How much a type's utility counts in the government's objective.
//
//   utilitarian:        W(u) = u
//   inequality-averse:  W(u) = -exp(-eps u) / eps,  eps > 0
//
// The second is concave in u, so a unit of utility is worth more to a
// worse-off type (W'(u) = exp(-eps u)); as eps -> 0 it ranks schedules as the
// utilitarian sum does. An infeasible bundle (u = kInfeasible) stays
// kInfeasible under both. Incentive checks never use W: they compare a type's
// own utilities.
#pragma once

#include "model/economy.hpp"

namespace optimal_tax {

double criterionValue(double utility, const WelfareOptions& welfare);

}  // namespace optimal_tax
