// The headline figures of a run (report/headline_figures.hpp) as the grid
// of types is refined: the economy solved again at 2N and 4N types (N its
// own), and for each figure its three values, the order of convergence
// they show and its limit (optimum/richardson_limit.hpp), so that a figure
// that still moves with the number of types says so, and where to.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "optimum/optimum_result.hpp"
#include "optimum/richardson_limit.hpp"
#include "pipeline/model_run.hpp"
#include "protocol/solver_client.hpp"
#include "report/headline_figures.hpp"
#include "schedule/schedule_in_force_figures.hpp"

namespace optimal_tax {

struct LimitFigure {
  std::string name;
  std::array<double, 3> values{};
  RichardsonLimit limit;
  // Its value at N lies more than 5 % from its limit.
  bool farFromLimit = false;
};

struct GridLimit {
  std::array<int, 3> types{};
  std::vector<LimitFigure> figures;
  // A figure with no value at some N (an optimum not found there) is left
  // out, named here.
  std::vector<std::string> missing;
};

// Why the economy's types cannot be refined (given one by one, or a
// sample's own skills), or "".
std::string gridLimitRefusal(const Economy& economy);

// The run at N (as the report computed it) and the economy solved at 2N
// and 4N with the same schedules in force and solver.
GridLimit gridLimitOf(const ModelRun& run, const OptimumReport& optimum,
                      const std::vector<EvaluatedSchedule>& evaluated,
                      const std::vector<ScheduleOptions>& schedules, const SolverSettings& solver);

// The warnings of figures that do not converge, or whose value at N lies
// far from their limit.
std::vector<std::string> gridLimitWarnings(const GridLimit& limit);

}  // namespace optimal_tax
