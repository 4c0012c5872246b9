// The schedule in force of a run's economy, solved against: the optimum
// that raises the schedule's own revenue (so that its welfare and the
// schedule's compare like for like), and the reform that harms nobody.
//
// The optimum starts from the schedule's allocation, which raises exactly
// that revenue and keeps every incentive constraint, and then from the
// run's. The reform is solved in utilities and incomes, where each type's
// floor u_i >= u_i^S is a bound on its level: the problem is convex, so an
// answer that passes the full check (every pair of types, income rising,
// the bounds, every floor) is the most revenue any reform can raise.
#pragma once

#include "optimum/optimum_result.hpp"
#include "pipeline/model_run.hpp"
#include "schedule/schedule_outcome.hpp"

namespace optimal_tax {

// The run's economy must give a schedule.
ScheduleInForceReport solveScheduleInForce(const ModelRun& run);

// The reform of a schedule whose choices are outcome's, for the run's economy.
ReformResult solveReform(const ModelRun& run, const ScheduleOutcome& outcome);

}  // namespace optimal_tax
