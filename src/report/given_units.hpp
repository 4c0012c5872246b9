// What the report shows, in the units the economy was given in.
//
// A run computes with its money divided by its scale S (a power of two, see
// model/money_scale.hpp); everything the report writes — skills, incomes,
// consumptions, taxes, grants, revenues — is multiplied back by S, exactly.
// A budget's multiplier, welfare per unit of money, is divided by it. Welfare
// and utility stay as computed: utility with money counted in units of S
// (for log-leisure, the given units' utility less ln S).
//
// For an economy solved as given (S = 1) the copies are the records
// themselves, unchanged.
#pragma once

#include <memory>
#include <vector>

#include "optimum/optimum_result.hpp"
#include "pipeline/model_run.hpp"
#include "report/summary.hpp"
#include "schedule/schedule_in_force_figures.hpp"

namespace optimal_tax {

// The run with its skills, bundles and grant in the given units, and the
// model of the economy as given (so that rates, hours and utility computed
// from the bundles read them in those units).
ModelRun runInGivenUnits(const ModelRun& run);

OptimumReport optimumInGivenUnits(const OptimumReport& optimum, double scale);

EvaluatedSchedule scheduleInGivenUnits(const EvaluatedSchedule& e, double scale);

// The summary's figures of money, and its economy, as given.
void summaryInGivenUnits(ScheduleSummary& summary, const ModelRun& run);

// A run's records in the given units, for the charts and the tables: the
// run's own where its scale is 1.
class ShownRecords {
 public:
  ShownRecords(const ModelRun& run, const OptimumReport* optimum,
               const std::vector<EvaluatedSchedule>& schedules);

  const ModelRun& run() const { return copy_ ? *copy_ : run_; }
  const OptimumReport* optimum() const { return optimumCopy_ ? &*optimumCopy_ : optimum_; }
  const std::vector<EvaluatedSchedule>& schedules() const {
    return copy_ ? schedulesCopy_ : schedules_;
  }

 private:
  const ModelRun& run_;
  const OptimumReport* optimum_;
  const std::vector<EvaluatedSchedule>& schedules_;
  std::unique_ptr<ModelRun> copy_;
  std::optional<OptimumReport> optimumCopy_;
  std::vector<EvaluatedSchedule> schedulesCopy_;
};

}  // namespace optimal_tax
