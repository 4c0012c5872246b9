// The schedule as a picture: an SVG document with two panels.
//
// Top: the marginal tax rate 1 - dc/dz between neighbouring types against the
// lower type's pre-tax income - the very rows of the result file - with the
// best flat rate as a horizontal reference and, when it was solved, the
// optimum's marginal rates in a colour of their own (its top type's zero
// wedge a point by itself), the types it bunches as bands and those it
// keeps out of work as a band along the bottom; against skill percentile
// instead of income where asked. Bottom: the tax T = z - c every type pays
// against its pre-tax income, for the flat tax, the refined schedule and
// the optimum (below zero: a net transfer). Legends go to the corner the
// data leave emptiest.
//
// Each plotted point carries its numbers as data attributes (the result
// file's text for the rate panel), so that the chart can be checked against
// the file.
#pragma once

#include <string>
#include <vector>

#include "charts/svg_drawing.hpp"
#include "optimum/optimum_result.hpp"
#include "pipeline/model_run.hpp"
#include "schedule/schedule_in_force_figures.hpp"

namespace optimal_tax {

// What the rate panel's horizontal axis shows: pre-tax income, or the
// skill percentile of each type (where a Pareto tail and the bottom are
// both visible).
enum class ChartX { Income, Percentile };

// With the optimum's marginal rates overlaid when it was solved, and those
// of the best schedules of simple forms (as schedules in force) beside them.
std::string scheduleChartSvg(const ModelRun& run, const OptimumReport* optimum = nullptr,
                             ChartX chartX = ChartX::Income,
                             const std::vector<EvaluatedSchedule>& best = {});

}  // namespace optimal_tax
