/*
 * Builds the named headline figures of one solved economy as an ordered list of name and value
 * pairs. headlineFigures first turns the type masses into skill percentiles, then adds the
 * optimum's figures (only where an optimum is attached and solved) and then each evaluated
 * schedule's figures, in the order given. Every per-type series goes through addAtPercentiles, so
 * a figure at a percentile is added only where atPercentile returns a value. The second overload
 * packs a ModelRun and its OptimumReport into RunSchedules and passes the run's moneyScale.
 */
#include "report/headline_figures.hpp"

#include <array>

#include "model/schedule_rates.hpp"

namespace optimal_tax {

namespace {

// The skill percentiles whose figures are quoted, as their names say.
constexpr std::array<int, 8> kPercentiles = {5, 10, 25, 50, 75, 90, 95, 99};

std::string percentileName(int percent) {
  return "p" + std::to_string(percent);
}

void addAtPercentiles(HeadlineFigures& figures, const std::string& prefix,
                      const std::vector<double>& percentiles,
                      const std::vector<std::optional<double>>& values) {
  for (const int percent : kPercentiles) {
    // Where atPercentile returns no value, the figure is left out of the list rather than written
    // as zero, so the number of figures can differ between economies.
    if (const std::optional<double> v = atPercentile(percent, percentiles, values)) {
      figures.emplace_back(prefix + percentileName(percent), *v);
    }
  }
}

// Every element becomes an engaged optional, so the weights, which have a value at every type, can
// use the same percentile lookup as the wedges.
std::vector<std::optional<double>> asOptional(const PerType& values) {
  return {values.begin(), values.end()};
}

void addOptimumFigures(HeadlineFigures& figures, const Model& model, const RunSchedules& runs,
                       const std::vector<double>& percentiles) {
  const ScheduleFigures f = scheduleFigures(model, runs);
  if (!f.optimumSolved) {
    return;
  }
  if (f.optimumEquivalent) {
    figures.emplace_back("optimum.gain", *f.optimumEquivalent);
    if (f.firstBestEquivalent) {
      // With g_fb = 0.10 and g = 0.04 this gives 1.10 / 1.04 - 1, about 0.058.
      figures.emplace_back("first_best.gap",
                           (1.0 + *f.firstBestEquivalent) / (1.0 + *f.optimumEquivalent) - 1.0);
    }
  }
  // The top type's wedge is zero at every N (no distortion at the top):
  // the end of the grid, not a rate of the population near it.
  const Allocation& x = runs.optimum->secondBest.allocation;
  const std::vector<bool> works = workingTypes(runs.optimum->secondBest, runs.n);
  // Entries start empty; a type that does not work keeps no wedge, and so does index 0, which the
  // loop below never sets.
  std::vector<std::optional<double>> wedges(runs.n.size());
  for (TypeIndex i = 1; i < x.typeCount(); ++i) {
    if (works[static_cast<std::size_t>(i)]) {
      wedges[static_cast<std::size_t>(i)] =
          marginalWedge(x.c[i], x.z[i], runs.n[i], *model.preferences);
    }
  }
  // The percentiles come from headlineFigures, which counts n.size() - 1 types from the masses,
  // matching the indices from 1 that carry wedges here.
  addAtPercentiles(figures, "optimum.marginal_rate.", percentiles, wedges);
}

void addScheduleFigures(HeadlineFigures& figures, const EvaluatedSchedule& e, double moneyScale,
                        const std::vector<double>& percentiles) {
  const ScheduleInForceFigures& f = e.figures;
  const std::string prefix = "schedules." + e.options.name + ".";
  if (f.equivalentToOptimum) {
    figures.emplace_back(prefix + "gain", *f.equivalentToOptimum);
  }
  if (f.reformSolved) {
    // surplusPerType is in the run's money; multiplying by moneyScale gives the economy's own
    // units, as the figure's name promises.
    figures.emplace_back(prefix + "reform_surplus", f.surplusPerType * moneyScale);
  }
  if (f.weights.available) {
    addAtPercentiles(figures, prefix + "implied_marginal_weight.", percentiles,
                     asOptional(f.weights.marginal));
    addAtPercentiles(figures, prefix + "implied_utility_weight.", percentiles,
                     asOptional(f.weights.utility));
  }
}

}  // namespace

HeadlineFigures headlineFigures(const Model& model, const RunSchedules& runs, double moneyScale,
                                const std::vector<EvaluatedSchedule>& schedules) {
  HeadlineFigures figures;
  // The first entry of n is not counted as a type, so n.size() - 1 is the number of types the
  // percentiles are spread over.
  const int types = static_cast<int>(runs.n.size()) - 1;
  const std::vector<double> percentiles = skillPercentiles(types, model.masses);
  if (runs.optimum != nullptr) {
    addOptimumFigures(figures, model, runs, percentiles);
  }
  for (const EvaluatedSchedule& e : schedules) {
    addScheduleFigures(figures, e, moneyScale, percentiles);
  }
  return figures;
}

HeadlineFigures headlineFigures(const ModelRun& run, const OptimumReport& optimum,
                                const std::vector<EvaluatedSchedule>& schedules) {
  return headlineFigures(
      run.model, RunSchedules{run.n, run.start, run.allocation, &optimum, run.flatTax.grant},
      run.moneyScale, schedules);
}

}  // namespace optimal_tax
