// The best schedules of the simple forms a run asks for (--best, or
// best=[...] from Python), as the report shows them: each searched against
// the run's economy (schedule/best_simple_schedule.hpp), then held as a
// schedule in force named after its form (best-flat, best-brackets-3,
// best-power, best-schedule-NAME), so that its columns in the allocation
// table and its line in the chart are those a schedule in force has; its
// welfare beside the flat tax's (as consumption for everybody) and its
// share of the optimum's gain over the flat tax,
//     (W_form - W_flat) / (W_optimum - W_flat),
// where the optimum was solved: at most 1, since the optimum is the best
// of every schedule, simple or not.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "optimum/optimum_result.hpp"
#include "pipeline/model_run.hpp"
#include "schedule/best_simple_schedule.hpp"
#include "schedule/schedule_in_force_figures.hpp"

namespace optimal_tax {

struct BestScheduleReport {
  BestSchedule found;
  EvaluatedSchedule shown;  // the schedule found, as a schedule in force
  std::optional<double> gain;
  std::optional<double> shareOfOptimumGain;
};

// The forms the text of each --best names, or why one cannot be (error set).
std::optional<std::vector<SimpleForm>> parseBestForms(const std::vector<std::string>& texts,
                                                      std::string& error);

// Why the forms cannot be searched with the schedules in force given (a
// schedule:NAME that names none of them, or is given as points or a menu;
// a limit on losses with no schedule to measure them against), naming the
// flag or key; "" where they can.
std::string bestFormsProblem(const std::vector<SimpleForm>& forms,
                             const std::vector<ScheduleOptions>& schedules, const Economy& economy);

// Every form searched against the run, in order. inForce are the run's
// schedules in force as evaluated (in its units); optimum is null where
// it was not asked for.
std::vector<BestScheduleReport> bestSchedulesOfRun(const ModelRun& run,
                                                   const std::vector<SimpleForm>& forms,
                                                   const std::vector<EvaluatedSchedule>& inForce,
                                                   const OptimumReport* optimum);

// The report in the units the economy was given in (s the run's money scale).
BestScheduleReport bestScheduleInGivenUnits(const BestScheduleReport& best, double s);

// The schedule found as a schedule file, loadable by --schedule: its form,
// its parameters and its grant, as found (balance "as-given").
std::string bestScheduleFile(const BestScheduleReport& best);

}  // namespace optimal_tax
