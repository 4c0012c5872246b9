#include "report/grid_limit.hpp"

#include <cmath>
#include <memory>
#include <utility>

#include "model/schedule_rates.hpp"
#include "optimum/schedule_figures.hpp"
#include "report/schedules_in_force.hpp"

namespace optimal_tax {

namespace {

// The skill percentiles whose figures are quoted, as their names say.
constexpr std::array<int, 8> kPercentiles = {5, 10, 25, 50, 75, 90, 95, 99};
// A value at N further than this share from its limit gets a warning.
constexpr double kFarFromLimit = 0.05;
// A figure this close to zero is zero to the solver's tolerance.
constexpr double kZero = 1e-6;

std::string percentileName(int percent) {
  return "p" + std::to_string(percent);
}

// A per-type figure at the exact skill percentile: linear between the
// nearest types on either side that have it; beyond the first or the last
// (within half a band of it), that type's.
std::optional<double> atPercentile(double percent, const std::vector<double>& percentiles,
                                   const std::vector<std::optional<double>>& values) {
  std::optional<std::size_t> below;
  for (std::size_t i = 1; i < values.size(); ++i) {
    if (!values[i]) {
      continue;
    }
    if (percentiles[i] >= percent) {
      if (!below) {
        return values[i];
      }
      const double share = (percent - percentiles[*below]) / (percentiles[i] - percentiles[*below]);
      return *values[*below] + share * (*values[i] - *values[*below]);
    }
    below = i;
  }
  return below ? values[*below] : std::nullopt;
}

void addAtPercentiles(HeadlineFigures& figures, const std::string& prefix,
                      const std::vector<double>& percentiles,
                      const std::vector<std::optional<double>>& values) {
  for (const int percent : kPercentiles) {
    if (const std::optional<double> v = atPercentile(percent, percentiles, values)) {
      figures.emplace_back(prefix + percentileName(percent), *v);
    }
  }
}

std::map<std::string, double> asMap(const HeadlineFigures& figures) {
  return {figures.begin(), figures.end()};
}

std::vector<std::optional<double>> asOptional(const PerType& values) {
  return {values.begin(), values.end()};
}

void addOptimumFigures(HeadlineFigures& figures, const ModelRun& run, const OptimumReport& optimum,
                       const std::vector<double>& percentiles) {
  const ScheduleFigures f = scheduleFigures(
      run.model, RunSchedules{run.n, run.start, run.allocation, &optimum, run.flatTax.grant});
  if (!f.optimumSolved) {
    return;
  }
  if (f.optimumEquivalent) {
    figures.emplace_back("optimum.gain", *f.optimumEquivalent);
    if (f.firstBestEquivalent) {
      figures.emplace_back("first_best.gap",
                           (1.0 + *f.firstBestEquivalent) / (1.0 + *f.optimumEquivalent) - 1.0);
    }
  }
  // The top type's wedge is zero at every N (no distortion at the top):
  // the end of the grid, not a rate of the population near it.
  const Allocation& x = optimum.secondBest.allocation;
  const std::vector<bool> works = workingTypes(optimum.secondBest, run.n);
  std::vector<std::optional<double>> wedges(run.n.size());
  for (TypeIndex i = 1; i < x.typeCount(); ++i) {
    if (works[static_cast<std::size_t>(i)]) {
      wedges[static_cast<std::size_t>(i)] =
          marginalWedge(x.c[i], x.z[i], run.n[i], *run.model.preferences);
    }
  }
  addAtPercentiles(figures, "optimum.marginal_rate.", percentiles, wedges);
}

void addScheduleFigures(HeadlineFigures& figures, const EvaluatedSchedule& e,
                        const std::vector<double>& percentiles) {
  const ScheduleInForceFigures& f = e.figures;
  const std::string prefix = "schedules." + e.options.name + ".";
  if (f.equivalentToOptimum) {
    figures.emplace_back(prefix + "gain", *f.equivalentToOptimum);
  }
  if (f.reformSolved) {
    figures.emplace_back(prefix + "reform_surplus", f.surplusPerType);
  }
  if (f.weights.available) {
    addAtPercentiles(figures, prefix + "implied_marginal_weight.", percentiles,
                     asOptional(f.weights.marginal));
    addAtPercentiles(figures, prefix + "implied_utility_weight.", percentiles,
                     asOptional(f.weights.utility));
  }
}

// The figures of the economy solved afresh at the given number of types;
// empty where it does not complete.
HeadlineFigures figuresAt(int types, const ModelRun& run,
                          const std::vector<ScheduleOptions>& schedules,
                          const SolverSettings& solver) {
  Economy economy = run.given;
  economy.skills.types = types;
  const auto finer = std::make_unique<ModelRun>(economy, false);
  if (computeModel(*finer) != RunStatus::Completed) {
    return {};
  }
  const OptimumReport optimum = solveOptimumInSolverProgram(*finer, solver);
  std::vector<EvaluatedSchedule> evaluated;
  if (!evaluateSchedulesInForce(*finer, schedules, &solver, evaluated).why.empty()) {
    return {};
  }
  return headlineFigures(*finer, optimum, evaluated);
}

}  // namespace

std::string gridLimitRefusal(const Economy& economy) {
  if (economy.skillsFromLevels()) {
    return "--limit refines the grid of types, and this economy gives its types one by one "
           "(skills.levels)";
  }
  if (economy.skillsFromFile() && !economy.sampleReshaped()) {
    return "--limit refines the grid of types, and this economy's types are its sample's own "
           "skills; skills.smoothing = \"kernel\" or skills.tail_from makes them quantiles of a "
           "distribution, which can be refined";
  }
  if (4L * economy.typeCount() > kMaxTypes) {
    return "--limit solves the economy at four times its types, beyond the " +
           std::to_string(kMaxTypes) + " a run takes";
  }
  return "";
}

HeadlineFigures headlineFigures(const ModelRun& run, const OptimumReport& optimum,
                                const std::vector<EvaluatedSchedule>& schedules) {
  HeadlineFigures figures;
  const std::vector<double> percentiles =
      skillPercentiles(run.economy.typeCount(), run.model.masses);
  addOptimumFigures(figures, run, optimum, percentiles);
  for (const EvaluatedSchedule& e : schedules) {
    addScheduleFigures(figures, e, percentiles);
  }
  return figures;
}

GridLimit gridLimitOf(const ModelRun& run, const OptimumReport& optimum,
                      const std::vector<EvaluatedSchedule>& evaluated,
                      const std::vector<ScheduleOptions>& schedules, const SolverSettings& solver) {
  GridLimit limit;
  const int n = run.economy.typeCount();
  limit.types = {n, 2 * n, 4 * n};
  const HeadlineFigures atN = headlineFigures(run, optimum, evaluated);
  const std::array<std::map<std::string, double>, 2> finer = {
      asMap(figuresAt(2 * n, run, schedules, solver)),
      asMap(figuresAt(4 * n, run, schedules, solver))};
  for (const auto& [name, value] : atN) {
    if (!finer[0].contains(name) || !finer[1].contains(name)) {
      limit.missing.push_back(name);
      continue;
    }
    LimitFigure f;
    f.name = name;
    f.values = {value, finer[0].at(name), finer[1].at(name)};
    f.limit = richardsonLimit(f.values);
    // A figure zero to the solver's tolerance at every N (a weight the
    // reform leaves at its bound) is zero, whatever its rounding does.
    if (std::fabs(f.values[0]) < kZero && std::fabs(f.values[1]) < kZero &&
        std::fabs(f.values[2]) < kZero) {
      f.limit = {true, std::nullopt, 0.0, kZero};
    }
    f.farFromLimit = std::fabs(value - f.limit.limit) > kFarFromLimit * std::fabs(f.limit.limit);
    limit.figures.push_back(std::move(f));
  }
  return limit;
}

std::vector<std::string> gridLimitWarnings(const GridLimit& limit) {
  std::vector<std::string> warnings;
  for (const LimitFigure& f : limit.figures) {
    if (!f.limit.converges) {
      warnings.push_back(f.name + " does not settle as the types grow (" +
                         std::to_string(limit.types[0]) + ", " + std::to_string(limit.types[1]) +
                         ", " + std::to_string(limit.types[2]) +
                         " types): its limit is no better than its value at the most");
    } else if (f.farFromLimit) {
      warnings.push_back(f.name + " at " + std::to_string(limit.types[0]) +
                         " types lies more than 5 % from its limit as the types grow");
    }
  }
  for (const std::string& name : limit.missing) {
    warnings.push_back(name + " has no limit: it was not found at every number of types");
  }
  return warnings;
}

}  // namespace optimal_tax
