// The cost of working that makes the share of the population working
// under the schedule in force what the data show.
//
// With a participation margin, the share working under a schedule falls as
// the location of the cost of working, cost_mean, rises: each type works
// with probability 1 / (1 + exp(-(u - u0 - cost_mean) / cost_scale)), and a
// schedule balanced by its grant moves u0 with the shares. cost_mean is
// bracketed from the value given, by steps of cost_scale doubling, within
// its range (-1000 to 1000 units of utility), and found by bisection to the
// last place, the schedule in force evaluated afresh at each trial
// exactly as the report evaluates it (in the run's units of money), so that
// the share the report then shows is the target. The schedule in force is
// the economy's own [schedule], else the one its incomes were earned under.
// A target outside the shares the range reaches, or where the share jumps
// over it (a type's choice changing), is refused with what can be reached.
#pragma once

#include <string>

#include "model/economy.hpp"

namespace optimal_tax {

// Sets the economy's cost_mean to meet participation.target_employment (and
// participation.employment to what it set), where one is given; "" on
// success, or why the target cannot be met.
std::string meetEmploymentTarget(Economy& economy);

}  // namespace optimal_tax
