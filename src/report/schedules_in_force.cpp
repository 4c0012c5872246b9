/*
 * Checks the names of the given schedules, then evaluates each schedule in turn. For each one it
 * converts the schedule to model units, evaluates it against the economy's required revenue,
 * solves the optimum and the reform with it when solver settings are given, and derives its
 * figures.
 */
#include "report/schedules_in_force.hpp"

#include <utility>

#include "model/money_scale.hpp"
#include "schedule/schedule_outcome.hpp"

namespace optimal_tax {

// Pairwise comparison that reports the first schedule whose name repeats an earlier one. It
// returns an empty string when all names differ.
std::string scheduleNamesClash(const std::vector<ScheduleOptions>& schedules) {
  for (std::size_t k = 0; k < schedules.size(); ++k) {
    for (std::size_t j = 0; j < k; ++j) {
      if (schedules[k].name == schedules[j].name) {
        return "two schedules are named \"" + schedules[k].name +
               "\"; give one of them another name (its key name)";
      }
    }
  }
  return "";
}

ScheduleRefusal evaluateSchedulesInForce(const ModelRun& run,
                                         const std::vector<ScheduleOptions>& schedules,
                                         const SolverSettings* solver,
                                         std::vector<EvaluatedSchedule>& evaluated) {
  const double requiredRevenue = run.economy.requiredRevenue();
  for (std::size_t k = 0; k < schedules.size(); ++k) {
    EvaluatedSchedule e;
    e.options = scheduleInModelUnits(schedules[k], run.moneyScale);
    e.outcome = evaluateSchedule(e.options, run.n, run.model, requiredRevenue);
    // The first schedule that cannot be evaluated stops the loop. The refusal returns its index, a
    // message and the option key to blame: schedule.balance when no balancing grant exists,
    // schedule.grant otherwise. Schedules evaluated before it stay in evaluated.
    if (!e.outcome.evaluated()) {
      return {k,
              "the schedule \"" + e.options.name + "\" cannot be evaluated: " + e.outcome.failure,
              e.outcome.status == ScheduleOutcomeStatus::NoBalancingGrant ? "schedule.balance"
                                                                          : "schedule.grant"};
    }
    // With no solver settings, e.solved stays false and the figures are derived without a report.
    if (solver != nullptr) {
      // Works on a copy of the economy, with this schedule set, so the run's own economy is left
      // unchanged.
      Economy withSchedule = run.economy;
      withSchedule.schedule = e.options;
      e.report = solveScheduleInSolverProgram(run, withSchedule, e.outcome.allocation,
                                              e.outcome.grant, *solver);
      e.solved = true;
    }
    e.figures = scheduleInForceFigures(run.model, run.n, requiredRevenue, e.outcome,
                                       e.solved ? &e.report : nullptr);
    evaluated.push_back(std::move(e));
  }
  // An empty refusal means every schedule was evaluated.
  return {};
}

}  // namespace optimal_tax
