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

// The schedules of the economy's own [schedule], then those given: each
// evaluated into `evaluated`, in order. solver is null where the optimum is
// not asked for. "" or why a schedule cannot be evaluated, naming it.
std::string evaluateSchedulesInForce(const ModelRun& run,
                                     const std::vector<ScheduleOptions>& schedules,
                                     const SolverSettings* solver,
                                     std::vector<EvaluatedSchedule>& evaluated);

}  // namespace optimal_tax
