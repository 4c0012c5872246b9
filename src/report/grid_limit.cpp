/*
 * Estimates where a run's headline figures settle as the grid of types grows. It solves the given
 * economy afresh at two and four times its types, then extrapolates each figure from its three
 * values. gridLimitRefusal says when the grid cannot be refined, and gridLimitOf does the solving
 * and compares each figure at N with its limit. gridLimitWarnings turns that result into lines of
 * warning. The finer runs evaluate the same schedules in force with the same solver settings as
 * the run itself.
 */
#include "report/grid_limit.hpp"

#include <cmath>
#include <memory>
#include <utility>

#include "report/schedules_in_force.hpp"

namespace optimal_tax {

namespace {

// A value at N further than this share from its limit gets a warning.
constexpr double kFarFromLimit = 0.05;
// A figure this close to zero is zero to the solver's tolerance.
constexpr double kZero = 1e-6;

// The map lets gridLimitOf look each name up in the finer runs; where a name repeats, the map's
// range constructor keeps the first.
std::map<std::string, double> asMap(const HeadlineFigures& figures) {
  return {figures.begin(), figures.end()};
}

// The figures of the economy solved afresh at the given number of types;
// empty where it does not complete.
HeadlineFigures figuresAt(int types, const ModelRun& run,
                          const std::vector<ScheduleOptions>& schedules,
                          const SolverSettings& solver) {
  // Starting from run.given rather than run.economy solves the economy as given, so only the
  // number of types changes.
  Economy economy = run.given;
  economy.skills.types = types;
  const auto finer = std::make_unique<ModelRun>(economy, false);
  // A model that does not complete, or a schedule that cannot be evaluated, yields an empty set.
  // gridLimitOf then lists its names as missing rather than failing.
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
  // The finest grid has four times the types, and the product is taken in long before it is
  // compared with kMaxTypes.
  if (4L * economy.typeCount() > kMaxTypes) {
    return "--limit solves the economy at four times its types, beyond the " +
           std::to_string(kMaxTypes) + " a run takes";
  }
  return "";
}

GridLimit gridLimitOf(const ModelRun& run, const OptimumReport& optimum,
                      const std::vector<EvaluatedSchedule>& evaluated,
                      const std::vector<ScheduleOptions>& schedules, const SolverSettings& solver) {
  GridLimit limit;
  const int n = run.economy.typeCount();
  // The three grids are N, 2N and 4N: for N = 50 the figures come from 50, 100 and 200 types.
  limit.types = {n, 2 * n, 4 * n};
  const HeadlineFigures atN = headlineFigures(run, optimum, evaluated);
  const std::array<std::map<std::string, double>, 2> finer = {
      asMap(figuresAt(2 * n, run, schedules, solver)),
      asMap(figuresAt(4 * n, run, schedules, solver))};
  for (const auto& [name, value] : atN) {
    // A figure absent from either finer run gets no limit and is only listed by name.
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
    // A value is far when it differs from its limit by more than 5 % of the limit's size. With a
    // limit of 2.0, a value at N of 2.15 is far (0.15 > 0.1), and 2.08 is not.
    f.farFromLimit = std::fabs(value - f.limit.limit) > kFarFromLimit * std::fabs(f.limit.limit);
    limit.figures.push_back(std::move(f));
  }
  return limit;
}

std::vector<std::string> gridLimitWarnings(const GridLimit& limit) {
  std::vector<std::string> warnings;
  for (const LimitFigure& f : limit.figures) {
    // The warning that a figure does not settle takes precedence, so such a figure is never also
    // reported as far from its limit.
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
  // Missing names are warned after all the figures that have a limit.
  for (const std::string& name : limit.missing) {
    warnings.push_back(name + " has no limit: it was not found at every number of types");
  }
  return warnings;
}

}  // namespace optimal_tax
