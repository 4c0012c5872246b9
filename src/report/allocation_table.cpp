#include "report/allocation_table.hpp"

#include <cstdio>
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

}  // namespace

std::string allocationCsv(const ModelRun& run, const OptimumReport* optimum) {
  const bool withOptimum =
      optimum != nullptr && optimum->secondBest.status == OptimumStatus::Solved;
  const Preferences& preferences = *run.model.preferences;
  const Allocation& x = run.allocation;
  const int typeCount = x.typeCount();
  // The optimum's rates only for the types the summary counts as working.
  const std::vector<bool> works =
      withOptimum ? workingTypes(optimum->secondBest, run.n) : std::vector<bool>{};
  std::string csv =
      "type,skill,weight,consumption,income,hours,utility,tax,average_rate,marginal_rate,"
      "optimum_consumption,optimum_income,optimum_marginal_rate,optimum_average_rate\n";
  for (TypeIndex i = 1; i <= typeCount; ++i) {
    const double tax = x.z[i] - x.c[i];
    csv += std::to_string(i) + "," + full(run.n[i]) + "," + full(weightOf(run.model.masses, i)) +
           "," + full(x.c[i]) + "," + full(x.z[i]) + "," + full(hoursFor(x.z[i], run.n[i])) + "," +
           full(bundleUtility(x.c[i], x.z[i], run.n[i], preferences)) + "," + full(tax) + ",";
    if (const std::optional<double> average = averageRate(x.c[i], x.z[i], run.n[i])) {
      csv += full(*average);
    }
    csv += ",";
    if (i < typeCount && x.z[i + 1] - x.z[i] > 0.0) {
      csv += full(1.0 - (x.c[i + 1] - x.c[i]) / (x.z[i + 1] - x.z[i]));
    }
    csv += ",";
    if (withOptimum) {
      const Allocation& o = optimum->secondBest.allocation;
      const bool working = works[static_cast<std::size_t>(i)];
      const std::optional<double> wedge =
          working ? marginalWedge(o.c[i], o.z[i], run.n[i], preferences) : std::nullopt;
      const std::optional<double> average =
          working ? averageRate(o.c[i], o.z[i], run.n[i]) : std::nullopt;
      csv += full(o.c[i]) + "," + full(o.z[i]) + "," + (wedge ? full(*wedge) : "") + "," +
             (average ? full(*average) : "");
    } else {
      csv += ",,,";
    }
    csv += "\n";
  }
  return csv;
}

}  // namespace optimal_tax
