#include "report/allocation_table.hpp"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "model/preferences.hpp"
#include "model/schedule_rates.hpp"
#include "model/type_masses.hpp"
#include "optimum/schedule_figures.hpp"

namespace optimal_tax {

namespace {

std::string full(double value) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

// The seven columns of one schedule, with their leading comma; the rates
// only for types that work, and the marginal rate as given.
// Money (consumption, income, tax) in the units the economy was given in;
// hours, utility and rates as computed.
std::string scheduleColumns(const Allocation& x, TypeIndex i, const ModelRun& run, bool works,
                            const std::optional<double>& marginal) {
  const double z = x.z[i];
  const double c = x.c[i];
  const double money = run.moneyScale;
  const std::optional<double> average =
      works ? averageRate(c, z, run.n[i]) : std::optional<double>{};
  return "," + full(c * money) + "," + full(z * money) + "," + full(hoursFor(z, run.n[i])) + "," +
         full(bundleUtility(c, z, run.n[i], *run.model.preferences)) + "," + full((z - c) * money) +
         "," + (average ? full(*average) : "") + "," + (works && marginal ? full(*marginal) : "");
}

const std::string kEmptySchedule = ",,,,,,,";

std::string scheduleHeader(const std::string& prefix) {
  std::string header;
  for (const char* column :
       {"consumption", "income", "hours", "utility", "tax", "average_rate", "marginal_rate"}) {
    header += "," + prefix + column;
  }
  return header;
}

}  // namespace

std::string allocationCsv(const ModelRun& run, const OptimumReport* optimum,
                          const std::vector<EvaluatedSchedule>& schedules) {
  const bool withOptimum =
      optimum != nullptr && optimum->secondBest.status == OptimumStatus::Solved;
  const Preferences& preferences = *run.model.preferences;
  const int typeCount = run.allocation.typeCount();
  // The optimum's rates only for the types the summary counts as working.
  const std::vector<bool> works =
      withOptimum ? workingTypes(optimum->secondBest, run.n) : std::vector<bool>{};
  std::string csv = "type,skill,weight" + scheduleHeader("optimum_") + scheduleHeader("flat_tax_") +
                    scheduleHeader("refined_");
  for (const EvaluatedSchedule& schedule : schedules) {
    for (const char* column : {"_income", "_consumption", "_marginal_rate", "_implied_weight"}) {
      csv += "," + schedule.options.name + column;
    }
  }
  // With participation: shares working and participation tax rates.
  std::optional<ParticipationFigures> optimumParticipation;
  std::optional<ParticipationFigures> flatParticipation;
  if (run.model.participation) {
    csv += ",optimum_share_working,optimum_participation_tax_rate,flat_tax_share_working,"
           "flat_tax_participation_tax_rate";
    flatParticipation = participationFigures(run.start, run.flatTax.grant, run.n, run.model);
    if (withOptimum) {
      optimumParticipation = participationFigures(
          optimum->secondBest.allocation, optimum->secondBest.transfer, run.n, run.model);
    }
  }
  csv += "\n";
  for (TypeIndex i = 1; i <= typeCount; ++i) {
    csv += std::to_string(i) + "," + full(run.n[i] * run.moneyScale) + "," +
           full(weightOf(run.model.masses, i));
    if (withOptimum) {
      const Allocation& o = optimum->secondBest.allocation;
      csv += scheduleColumns(o, i, run, works[static_cast<std::size_t>(i)],
                             marginalWedge(o.c[i], o.z[i], run.n[i], preferences));
    } else {
      csv += kEmptySchedule;
    }
    const Allocation& f = run.start;
    csv += scheduleColumns(f, i, run, !worksNothing(f.z[i], run.n[i]),
                           marginalWedge(f.c[i], f.z[i], run.n[i], preferences));
    if (run.refine) {
      const Allocation& x = run.allocation;
      const bool rises = i < typeCount && x.z[i + 1] - x.z[i] > 0.0;
      csv += scheduleColumns(
          x, i, run, true,
          rises ? std::optional<double>(1.0 - (x.c[i + 1] - x.c[i]) / (x.z[i + 1] - x.z[i]))
                : std::nullopt);
    } else {
      csv += kEmptySchedule;
    }
    for (const EvaluatedSchedule& schedule : schedules) {
      const ScheduleOutcome& outcome = schedule.outcome;
      const std::optional<double>& rate = outcome.marginalRate[static_cast<std::size_t>(i)];
      const ImpliedWeights& weights = schedule.figures.weights;
      csv += "," + full(outcome.allocation.z[i] * run.moneyScale) + "," +
             full(outcome.allocation.c[i] * run.moneyScale) + "," + (rate ? full(*rate) : "") +
             "," + (weights.available ? full(weights.utility[i]) : "");
    }
    for (const auto* figures : {&optimumParticipation, &flatParticipation}) {
      if (run.model.participation) {
        csv += *figures ? "," + full((*figures)->shares[static_cast<std::size_t>(i)]) + "," +
                              full((*figures)->taxRates[static_cast<std::size_t>(i)])
                        : std::string(",,");
      }
    }
    csv += "\n";
  }
  return csv;
}

}  // namespace optimal_tax
