#include "sweep/sweep_chart.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "charts/svg_drawing.hpp"
#include "files/fixed_format.hpp"

namespace optimal_tax {

namespace {

constexpr double kWidth = 960.0;
constexpr double kHeight = 940.0;
constexpr const char* kRefinedColour = "#1f5fa8";
constexpr const char* kOptimumColour = "#2a9d4b";

// A colour from dark blue through teal to yellow, for t in 0..1.
std::string colourAt(double t) {
  static const double stops[][3] = {
      {68, 1, 84}, {59, 82, 139}, {33, 145, 140}, {94, 201, 98}, {253, 231, 37}};
  t = std::clamp(t, 0.0, 1.0) * 4.0;
  const int k = std::min(static_cast<int>(t), 3);
  const double f = t - k;
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x",
                static_cast<int>(std::lround(stops[k][0] + f * (stops[k + 1][0] - stops[k][0]))),
                static_cast<int>(std::lround(stops[k][1] + f * (stops[k + 1][1] - stops[k][1]))),
                static_cast<int>(std::lround(stops[k][2] + f * (stops[k + 1][2] - stops[k][2]))));
  return buffer;
}

std::string label(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6g", value);
  return buffer;
}

// The schedule a row's line draws: the optimum's wedges of every type when
// it was solved, the refined schedule between neighbours otherwise; at most
// about two thousand points of it, evenly spread over the types, its first
// and last always among them.
std::vector<std::pair<double, double>> drawnSchedule(const SweepRow& row, bool optimum) {
  const std::vector<std::pair<double, double>>& all = optimum ? row.optimumSchedule : row.schedule;
  constexpr std::size_t kMostPoints = 2000;
  if (all.size() <= kMostPoints) {
    return all;
  }
  std::vector<std::pair<double, double>> drawn;
  for (std::size_t k = 0; k < kMostPoints; ++k) {
    drawn.push_back(all[k * (all.size() - 1) / (kMostPoints - 1)]);
  }
  return drawn;
}

// The axis for the incomes of every schedule drawn; those that earn
// nothing have no place on a logarithmic one.
IncomeAxis scheduleIncomeAxis(const std::vector<SweepRow>& rows, bool optimum) {
  std::vector<double> incomes;
  for (const SweepRow& row : rows) {
    for (const auto& point : drawnSchedule(row, optimum)) {
      if (point.first > 0.0) {
        incomes.push_back(point.first);
      }
    }
  }
  return incomeAxis(std::move(incomes));
}

// The least and the greatest value swept (a list need not be in order).
std::pair<double, double> valueRange(const SweepPlan& plan) {
  const auto [least, most] = std::minmax_element(plan.values.begin(), plan.values.end());
  return {*least, *most};
}

bool logarithmic(const SweepPlan& plan) {
  const auto [first, last] = valueRange(plan);
  return first > 0.0 && last >= 100.0 * first;
}

// Where a value sits between the least and the greatest, 0 to 1, for its
// colour: on a logarithmic scale where the values span two decades or more.
double colourPosition(const SweepPlan& plan, double value) {
  const auto [first, last] = valueRange(plan);
  if (!(last > first)) {
    return 0.5;
  }
  if (logarithmic(plan)) {
    return std::log(value / first) / std::log(last / first);
  }
  return (value - first) / (last - first);
}

// Up to this many values, each line's value stands in a legend of its own;
// beyond, a colour bar gives the scale.
constexpr std::size_t kMostValuesNamed = 12;

// The values that failed, "0.8, 1.2", the first ten of them.
std::string failedValues(const std::vector<SweepRow>& rows) {
  std::string text;
  std::size_t count = 0;
  for (const SweepRow& row : rows) {
    if (row.completed) {
      continue;
    }
    if (++count <= 10) {
      text += (text.empty() ? "" : ", ") + label(row.value);
    }
  }
  if (count > 10) {
    text += " and " + std::to_string(count - 10) + " more";
  }
  return text;
}

// Each value with the colour of its line, in the order swept; a value that
// failed is listed as failed, in grey.
std::string valueLegend(const Panel& panel, const SweepPlan& plan,
                        const std::vector<SweepRow>& rows) {
  const double left = panel.right + 24;
  std::string svg = "<g class=\"value-legend\" font-size=\"12\">\n";
  svg += text(left, panel.top - 10, plan.name(), "font-weight=\"bold\"");
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const SweepRow& row = rows[k];
    const double y = panel.top + 12 + 22.0 * static_cast<double>(k);
    const std::string colour = row.completed ? colourAt(colourPosition(plan, row.value)) : "#999";
    if (row.completed) {
      svg += line(left, y, left + 26, y, "stroke=\"" + colour + "\" stroke-width=\"2.5\"");
    }
    svg += text(left + 32, y + 4, label(row.value) + (row.completed ? "" : " failed"),
                "class=\"" + std::string(row.completed ? "value-name" : "failed-value") +
                    "\" data-value=\"" + shortestText(row.value) + "\" fill=\"" +
                    (row.completed ? "#222" : "#999") + "\"");
  }
  return svg + "</g>\n";
}

// The colour scale: a bar from the least value (bottom) to the greatest
// (top), ticked on the scale of the values; the values that failed under it.
std::string colourBar(const Panel& panel, const SweepPlan& plan,
                      const std::vector<SweepRow>& rows) {
  const double barLeft = panel.right + 40;
  const auto [least, most] = valueRange(plan);
  std::string svg = "<defs><linearGradient id=\"scale\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">";
  for (int k = 0; k <= 4; ++k) {
    svg += "<stop offset=\"" + number(k / 4.0) + "\" stop-color=\"" + colourAt(k / 4.0) + "\"/>";
  }
  svg += "</linearGradient></defs>\n";
  svg += "<g class=\"colour-scale\" font-size=\"12\">\n";
  svg += "<rect x=\"" + number(barLeft) + "\" y=\"" + number(panel.top) +
         "\" width=\"18\" height=\"" + number(panel.bottom - panel.top) +
         "\" fill=\"url(#scale)\" stroke=\"#999\"/>\n";
  // Ticks where the values' own axis would put them.
  const bool log = logarithmic(plan);
  std::vector<double> ticks =
      tickValues(log ? decadeTicks(least, most) : niceTicks(least, most), log);
  ticks.push_back(least);
  ticks.push_back(most);
  std::sort(ticks.begin(), ticks.end());
  ticks.erase(std::unique(ticks.begin(), ticks.end()), ticks.end());
  double lastY = 1e300;
  for (const double v : ticks) {
    const double t = colourPosition(plan, v);
    if (t < -1e-9 || t > 1.0 + 1e-9) {
      continue;
    }
    const double y = panel.bottom - t * (panel.bottom - panel.top);
    if (std::fabs(y - lastY) < 14.0 && v != most) {
      continue;  // labels would overlap
    }
    lastY = y;
    svg += line(barLeft + 18, y, barLeft + 23, y, "class=\"colour-tick\" stroke=\"#555\"");
    svg += text(barLeft + 26, y, label(v), "dominant-baseline=\"middle\"");
  }
  svg += text(barLeft + 9, panel.top - 26, plan.name(), "text-anchor=\"middle\"");
  const std::string failed = failedValues(rows);
  if (!failed.empty()) {
    svg += text(barLeft - 20, panel.bottom + 60, "failed: " + failed,
                "class=\"failed-values\" fill=\"#999\"");
  }
  return svg + "</g>\n";
}

std::string schedulesPanel(const SweepPlan& plan, const std::vector<SweepRow>& rows) {
  Panel panel{90, kWidth - 170, 110, 430, {}, {}, false};
  // The optimum's schedules when every completed value has one.
  bool optimum = false;
  for (const SweepRow& row : rows) {
    optimum = optimum || row.optimumSolved;
  }
  double xMin = 1e300;
  double xMax = -1e300;
  double yMin = 1e300;
  double yMax = -1e300;
  for (const SweepRow& row : rows) {
    for (const auto& [income, rate] : drawnSchedule(row, optimum)) {
      xMin = std::min(xMin, income);
      xMax = std::max(xMax, income);
      yMin = std::min(yMin, rate);
      yMax = std::max(yMax, rate);
    }
  }
  if (xMin > xMax) {
    return text(kWidth / 2, 270, "No value gave a schedule with rising income.",
                "text-anchor=\"middle\" font-size=\"14\"");
  }
  // Incomes of a Pareto tail go on a logarithmic axis, which leaves out the
  // types that earn nothing.
  const IncomeAxis incomes = scheduleIncomeAxis(rows, optimum);
  panel.logX = incomes.logarithmic;
  panel.x = panel.logX ? incomes.decades : niceTicks(xMin, xMax);
  panel.y = niceTicks(yMin, yMax);
  // What a logarithmic axis shows: incomes from its start.
  auto shown = [&](const std::pair<double, double>& point) {
    return !panel.logX || (point.first > 0.0 && drawnOn(incomes, point.first));
  };
  bool someLeftOut = false;
  for (const SweepRow& row : rows) {
    for (const auto& point : drawnSchedule(row, optimum)) {
      someLeftOut = someLeftOut || !shown(point);
    }
  }
  std::string svg =
      panelHeading(panel, optimum ? "The optimum's marginal tax rate (each type's wedge), by value"
                                  : "Marginal tax rate of the refined schedule, by value");
  svg += axes(panel,
              incomeAxisTitle(optimum ? "Pre-tax income z" : "Pre-tax income z of the lower type",
                              incomes, someLeftOut),
              "Marginal tax rate (%)", 100.0);
  for (const SweepRow& row : rows) {
    std::vector<std::pair<double, double>> schedule = drawnSchedule(row, optimum);
    std::erase_if(schedule, [&](const auto& point) { return !shown(point); });
    if (!row.completed || schedule.empty()) {
      continue;
    }
    const std::string colour = colourAt(colourPosition(plan, row.value));
    svg += "<g class=\"sweep-schedule\" data-value=\"" + shortestText(row.value) + "\">\n";
    // The optimum's top type stands alone: the fall from the last type below
    // it to its zero wedge is no stretch of the schedule.
    if (optimum && schedule.size() > 1) {
      const auto [income, rate] = schedule.back();
      schedule.pop_back();
      svg += "<circle class=\"top-type\" cx=\"" + number(panel.px(income)) + "\" cy=\"" +
             number(panel.py(rate)) + "\" r=\"3\" fill=\"" + colour + "\"/>\n";
    }
    svg += polyline(panel, schedule,
                    "stroke=\"" + colour + "\" stroke-width=\"1.5\" stroke-opacity=\"0.9\"") +
           "</g>\n";
  }
  svg += rows.size() <= kMostValuesNamed ? valueLegend(panel, plan, rows)
                                         : colourBar(panel, plan, rows);
  return svg;
}

std::string gainsPanel(const SweepPlan& plan, const std::vector<SweepRow>& rows) {
  Panel panel{90, kWidth - 40, 540, 860, {}, {}, false};
  std::vector<std::pair<double, double>> refined;
  std::vector<std::pair<double, double>> optimum;
  // Gains as consumption for everybody, in percent: comparable across
  // values whatever the welfare criterion's units.
  for (const SweepRow& row : rows) {
    if (row.completed && row.refinedEquivalent) {
      refined.emplace_back(row.value, 100.0 * *row.refinedEquivalent);
    }
    if (row.completed && row.optimumSolved && row.optimumEquivalent) {
      optimum.emplace_back(row.value, 100.0 * *row.optimumEquivalent);
    }
  }
  // In the order of the values, whatever the order swept.
  std::sort(refined.begin(), refined.end());
  std::sort(optimum.begin(), optimum.end());
  double yMax = 0.0;
  for (const auto* series : {&refined, &optimum}) {
    for (const auto& point : *series) {
      yMax = std::max(yMax, point.second);
    }
  }
  // Values over two decades or more (a sweep of types from 100 to 100,000)
  // go on a logarithmic axis.
  panel.logX = logarithmic(plan);
  panel.x = panel.logX ? decadeTicks(valueRange(plan).first, valueRange(plan).second)
                       : niceTicks(valueRange(plan).first, valueRange(plan).second);
  panel.y = niceTicks(0.0, yMax);
  std::string svg =
      panelHeading(panel, "Gain over the best flat tax, as consumption for everybody");
  svg += axes(panel, plan.name(), "Consumption equivalent (%)", 1.0);
  const std::pair<const std::vector<std::pair<double, double>>*, const char*> series[] = {
      {&refined, kRefinedColour}, {&optimum, kOptimumColour}};
  const char* names[] = {"refined-gain", "optimum-gain"};
  for (int s = 0; s < 2; ++s) {
    const auto& points = *series[s].first;
    if (points.empty()) {
      continue;
    }
    svg += polyline(panel, points,
                    "stroke=\"" + std::string(series[s].second) + "\" stroke-width=\"2\"");
    for (const auto& [x, y] : points) {
      svg += "<circle class=\"" + std::string(names[s]) + "\" cx=\"" + number(panel.px(x)) +
             "\" cy=\"" + number(panel.py(y)) + "\" r=\"3\" fill=\"" + series[s].second +
             "\" data-value=\"" + shortestText(x) + "\" data-gain=\"" + shortestText(y) + "\"/>\n";
    }
  }
  const LegendEntry entries[] = {
      {kRefinedColour, false, true, "refined schedule"},
      {kOptimumColour, false, true, "optimum, solved directly"},
  };
  std::vector<LegendEntry> shown;
  if (!refined.empty()) {
    shown.push_back(entries[0]);
  }
  if (!optimum.empty()) {
    shown.push_back(entries[1]);
  }
  std::vector<std::pair<double, double>> drawn;
  for (const auto* gains : {&refined, &optimum}) {
    for (const auto& [x, y] : *gains) {
      drawn.emplace_back(panel.px(x), panel.py(y));
    }
  }
  const int count = static_cast<int>(shown.size());
  svg += legend(panel, shown.data(), count, emptiestCorner(panel, shown.data(), count, drawn));
  return svg;
}

}  // namespace

std::string sweepSvg(const SweepPlan& plan, const std::vector<SweepRow>& rows) {
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(kWidth, 0) + "\" height=\"" +
         number(kHeight, 0) + "\" viewBox=\"0 0 " + number(kWidth, 0) + " " + number(kHeight, 0) +
         "\" font-family=\"" + kSvgFont + "\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg += text(kWidth / 2, 36, "How the schedule moves with " + plan.name(),
              "text-anchor=\"middle\" font-size=\"20\" font-weight=\"bold\"");
  svg += text(kWidth / 2, 60,
              std::to_string(plan.values.size()) + " values from " + label(valueRange(plan).first) +
                  " to " + label(valueRange(plan).second),
              "text-anchor=\"middle\" font-size=\"14\" fill=\"#444\"");
  svg += schedulesPanel(plan, rows);
  svg += gainsPanel(plan, rows);
  svg += "</svg>\n";
  return svg;
}

}  // namespace optimal_tax
