// Every schedule in force of a run, evaluated as the report and the Python
// package show it: what each type chooses under it (in the run's units of
// money; the schedule is given in the economy's), what it raises, and,
// where the optimum is asked for, the optimum at its revenue and the reform
// that harms nobody, solved in the solver program and checked here
// (protocol/answer_audit.hpp).
#pragma once

#include <string>
#include <vector>

#include "pipeline/model_run.hpp"
#include "protocol/solver_client.hpp"
#include "schedule/schedule_in_force_figures.hpp"

namespace optimal_tax {

// Why schedules cannot be told apart by name (their columns and charts
// would clash), or "".
std::string scheduleNamesClash(const std::vector<ScheduleOptions>& schedules);

// Why a schedule could not be evaluated: which of them, why (naming it),
// and the key whose value the refusal turns on ("schedule.balance" where
// no grant balances it, "schedule.grant" where some type cannot reach the
// consumption floor under it).
struct ScheduleRefusal {
  std::size_t schedule = 0;
  std::string why;  // "" where every schedule was evaluated
  std::string key;
};

// The schedules of the economy's own [schedule], then those given: each
// evaluated into `evaluated`, in order, until one cannot be. solver is null
// where the optimum is not asked for.
ScheduleRefusal evaluateSchedulesInForce(const ModelRun& run,
                                         const std::vector<ScheduleOptions>& schedules,
                                         const SolverSettings* solver,
                                         std::vector<EvaluatedSchedule>& evaluated);

}  // namespace optimal_tax
