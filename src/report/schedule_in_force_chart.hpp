// A schedule in force as a picture: an SVG document with two panels, one
// file per schedule (schedule-NAME.svg).
//
// Top: the schedule's marginal rate T'(z) over income, as a step line for
// brackets and points (a curve for a power schedule; a menu has none), and
// each type where it stands: at its income, at the rate it faces; beside
// them the wedges of the optimum that raises the same revenue and of the
// reform that harms nobody. Bottom: the welfare weights the schedule
// implies (schedule/schedule_in_force_figures.hpp), utility and marginal,
// against skill percentile, with the line of equal weights.
//
// Each plotted point carries its numbers as data attributes, so that the
// chart can be checked against the allocation table.
#pragma once

#include <string>

#include "pipeline/model_run.hpp"
#include "schedule/schedule_in_force_figures.hpp"

namespace optimal_tax {

// The file the chart of a schedule goes to: schedule-NAME.svg.
std::string scheduleInForceChartName(const EvaluatedSchedule& schedule);

std::string scheduleInForceChartSvg(const ModelRun& run, const EvaluatedSchedule& schedule);

}  // namespace optimal_tax
