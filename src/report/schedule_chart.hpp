// The schedule as a picture: an SVG document with two panels.
//
// Top: the marginal tax rate 1 - dc/dz between neighbouring types against the
// lower type's pre-tax income - the very rows of the result file - with the
// best flat rate as a horizontal reference and, when it was solved, the
// optimum's marginal rates in a colour of their own. Bottom: every type's consumption
// against its pre-tax income, for the refined schedule and the flat tax; the
// vertical gap between a bundle and the line c = z is the tax it pays.
//
// Each plotted point carries its numbers as data attributes (the result
// file's text for the rate panel), so that the chart can be checked against
// the file.
#pragma once

#include <string>

#include "charts/svg_drawing.hpp"
#include "optimum/optimum_result.hpp"
#include "pipeline/model_run.hpp"

namespace optimal_tax {

// With the optimum's marginal rates overlaid when it was solved.
std::string scheduleChartSvg(const ModelRun& run, const OptimumReport* optimum = nullptr);

}  // namespace optimal_tax
