#include "report/schedule_chart.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "charts/svg_drawing.hpp"
#include "files/fixed_format.hpp"
#include "files/result_file.hpp"
#include "model/participation_measures.hpp"
#include "model/preferences.hpp"
#include "model/schedule_rates.hpp"
#include "model/type_masses.hpp"
#include "optimum/schedule_figures.hpp"

namespace optimal_tax {

namespace {

constexpr double kWidth = 960.0;
constexpr double kHeight = 940.0;
constexpr const char* kRefinedColour = "#1f5fa8";
constexpr const char* kFlatColour = "#c0392b";
constexpr const char* kOptimumColour = "#2a9d4b";
// The optimum's participation tax rates, (T_i - T(0)) / z_i (the flat
// tax's are its rate, the dashed line).
constexpr const char* kParticipationColour = "#7d3c98";
// The best schedules of simple forms, in the order asked (then again).
constexpr const char* kBestColours[] = {"#e67e22", "#16a2b8", "#8e6c3a", "#d63384", "#6c757d"};

// Points are drawn as circles, each carrying its numbers, up to this many
// types; beyond, the lines alone (ten thousand circles a series make a chart
// no viewer opens quickly), their ends still carrying their numbers.
constexpr int kMostPointsDrawn = 300;

// The income axis of both panels (output/svg_drawing.hpp), from the
// incomes of the types that work, and whether it leaves some type out: on
// a logarithmic axis, types that do not work and incomes below its start.
struct IncomeScale {
  IncomeAxis axis;
  bool someLeftOut = false;

  bool draws(double income, double skill) const {
    return !axis.logarithmic || (!worksNothing(income, skill) && drawnOn(axis, income));
  }
  std::string title() const { return incomeAxisTitle("Pre-tax income z", axis, someLeftOut); }
};

IncomeScale incomeScale(const ModelRun& run, const Allocation* optimum) {
  const Allocation* drawn[] = {&run.start, &run.allocation, optimum};
  std::vector<double> incomes;
  for (const Allocation* allocation : drawn) {
    for (TypeIndex i = 1; allocation != nullptr && i <= allocation->typeCount(); ++i) {
      if (!worksNothing(allocation->z[i], run.n[i])) {
        incomes.push_back(allocation->z[i]);
      }
    }
  }
  IncomeScale scale;
  scale.axis = incomeAxis(std::move(incomes));
  for (const Allocation* allocation : drawn) {
    for (TypeIndex i = 1; allocation != nullptr && i <= allocation->typeCount(); ++i) {
      scale.someLeftOut = scale.someLeftOut || !scale.draws(allocation->z[i], run.n[i]);
    }
  }
  return scale;
}

// A point of a rate series: income, rate and the type it belongs to.
struct RatePoint {
  TypeIndex type;
  double income;
  double rate;
  bool inResultFile;  // a row of the result file (the refined schedule's)
  double mass = 1.0;  // the type's population mass
};

// The rate panel's horizontal axis: pre-tax income (on the income scale of
// both panels), or the skill percentile of the type, where a Pareto tail
// and the bottom of the distribution both have room.
struct RateAxis {
  ChartX kind = ChartX::Income;
  const IncomeScale* scale = nullptr;
  std::vector<double> percentile;  // of each type's middle, 1..N

  double at(const RatePoint& point) const {
    return kind == ChartX::Income ? point.income : percentile[static_cast<std::size_t>(point.type)];
  }
  bool draws(const RatePoint& point, const SkillTable& n) const {
    return kind == ChartX::Percentile || scale->draws(point.income, n[point.type]);
  }
};

// The radius of a type's circle: its area in proportion to the type's
// population mass (the given radius at mass 1), kept visible and within
// bounds.
double pointRadius(double radius, double mass) {
  return std::clamp(radius * std::sqrt(mass), 1.0, 6.0 * radius);
}

// The circle's size, and the mass it stands for where types differ.
std::string sizeAttributes(double radius, double mass, bool unequal) {
  return "r=\"" + number(unequal ? pointRadius(radius, mass) : radius, 2) + "\"" +
         (unequal ? " data-weight=\"" + formatFixed(mass) + "\"" : std::string());
}

// One schedule's marginal rates: a line through its points and, for a
// small economy, each point with its numbers. The series names its first
// and last type, so that its ends can be checked at any size.
std::string rateSeries(const Panel& panel, const RateAxis& axis,
                       const std::vector<RatePoint>& series, const char* name, const char* colour,
                       bool withPoints, bool unequalMasses, bool topAlone) {
  if (series.empty()) {
    return "";
  }
  std::string points;
  // A line of more types than circles are drawn for is thinned to the
  // screen's resolution.
  PolylinePoints path(!withPoints);
  for (std::size_t k = 0; k < series.size(); ++k) {
    const RatePoint& point = series[k];
    const double px = panel.px(axis.at(point));
    const double py = panel.py(point.rate);
    const std::string x = number(px);
    const std::string y = number(py);
    const bool alone = topAlone && k + 1 == series.size() && k > 0;
    if (alone) {
      // The top type's zero wedge, by itself: the fall to it from the type
      // below is no stretch of the schedule.
      points += "<circle class=\"top-type\" cx=\"" + x + "\" cy=\"" + y + "\" r=\"3\" fill=\"" +
                colour + "\" data-type=\"" + std::to_string(point.type) + "\"/>\n";
    } else {
      path.add(px, py);
    }
    if (withPoints) {
      points += "<circle class=\"" + std::string(name) + "\" cx=\"" + x + "\" cy=\"" + y + "\" " +
                sizeAttributes(3.0, point.mass, unequalMasses) + " fill=\"" + colour +
                "\" data-type=\"" + std::to_string(point.type) + "\" data-income=\"" +
                formatFixed(point.income) + "\" data-rate=\"" + formatFixed(point.rate) +
                (point.inResultFile ? "\" data-in-result-file=\"yes" : "") + "\"/>\n";
    }
  }
  return "<polyline class=\"" + std::string(name) + "-line\" points=\"" + path.text() +
         "\" fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"1.5\" data-first-type=\"" +
         std::to_string(series.front().type) + "\" data-last-type=\"" +
         std::to_string(series.back().type) + "\" data-last-income=\"" +
         formatFixed(series.back().income) + "\"/>\n<g class=\"" + name + "s\">\n" + points +
         "</g>\n";
}

// The refined schedule's marginal rate between every pair of neighbouring
// types whose income rises: the rows of the result file and the pairs above
// them it leaves out.
std::vector<RatePoint> refinedRates(const ModelRun& run) {
  std::vector<RatePoint> series;
  const Allocation& x = run.allocation;
  const int reported = run.economy.reportedPairs();
  for (const ResultRow& row : resultRows(x, x.typeCount() - 1)) {
    series.push_back({row.type, row.income, row.rate, row.type <= reported});
  }
  return series;
}

// The optimum's marginal rate of every type that works: its wedge at its
// own bundle.
std::vector<RatePoint> optimumWedges(const ModelRun& run, const OptimumResult& result) {
  std::vector<RatePoint> series;
  const Preferences& preferences = *run.model.preferences;
  const Allocation& optimum = result.allocation;
  const std::vector<bool> works = workingTypes(result, run.n);
  for (TypeIndex i = 1; i <= optimum.typeCount(); ++i) {
    if (!works[static_cast<std::size_t>(i)]) {
      continue;
    }
    if (const auto wedge = marginalWedge(optimum.c[i], optimum.z[i], run.n[i], preferences)) {
      series.push_back({i, optimum.z[i], *wedge, false, weightOf(run.model.masses, i)});
    }
  }
  return series;
}

// Types the optimum bunches at one income: a grey band at that income, from
// the group's first to its last type.
std::string bunchedGroupMarks(const Panel& panel, const OptimumResult& optimum, const SkillTable& n,
                              const RateAxis& axis) {
  std::string svg = "<g class=\"bunched-groups\">\n";
  for (const auto& [first, last] : optimum.bunchedGroups) {
    const RatePoint from{first, optimum.allocation.z[first], 0.0, false};
    const RatePoint to{last, optimum.allocation.z[last], 0.0, false};
    if (!axis.draws(from, n)) {
      continue;
    }
    // At one income a band of a few pixels; over percentiles, from the
    // group's first type to its last.
    const double left = std::min(panel.px(axis.at(from)) - 2.0, panel.px(axis.at(to)) - 2.0);
    const double width = std::max(4.0, panel.px(axis.at(to)) - panel.px(axis.at(from)) + 4.0);
    svg += "<rect class=\"bunched-group\" x=\"" + number(left) + "\" y=\"" + number(panel.top) +
           "\" width=\"" + number(width) + "\" height=\"" + number(panel.bottom - panel.top) +
           "\" fill=\"#2a9d4b\" fill-opacity=\"0.15\" data-first=\"" + std::to_string(first) +
           "\" data-last=\"" + std::to_string(last) + "\" data-income=\"" +
           formatFixed(optimum.allocation.z[first]) + "\"/>\n";
  }
  return svg + "</g>\n";
}

// The points of a series the income axis shows.
std::vector<RatePoint> drawnPoints(std::vector<RatePoint> series, const SkillTable& n,
                                   const RateAxis& axis) {
  std::erase_if(series, [&](const RatePoint& point) { return !axis.draws(point, n); });
  return series;
}

// The optimum's types that do not work: a grey band along the bottom of the
// rate panel, from the left edge to the first type that works.
std::string outOfWorkBand(const Panel& panel, const ModelRun& run, const OptimumResult& optimum,
                          const RateAxis& axis, int& count) {
  const std::vector<bool> works = workingTypes(optimum, run.n);
  count = 0;
  TypeIndex firstWorking = 0;
  for (TypeIndex i = 1; i <= optimum.allocation.typeCount(); ++i) {
    if (!works[static_cast<std::size_t>(i)]) {
      ++count;
    } else if (firstWorking == 0) {
      firstWorking = i;
    }
  }
  if (count == 0) {
    return "";
  }
  double right = panel.right;
  if (firstWorking != 0) {
    const RatePoint first{firstWorking, optimum.allocation.z[firstWorking], 0.0, false};
    right = axis.draws(first, run.n) ? std::max(panel.left + 4.0, panel.px(axis.at(first)))
                                     : panel.left + 4.0;
  }
  return "<rect class=\"out-of-work\" x=\"" + number(panel.left) + "\" y=\"" +
         number(panel.bottom - 10.0) + "\" width=\"" + number(right - panel.left) +
         "\" height=\"10\" fill=\"#888\" fill-opacity=\"0.35\" data-types=\"" +
         std::to_string(count) + "\"/>\n";
}

// With participation: every type's participation tax rate (T_i - T(0)) / z_i
// under a schedule of working bundles and a transfer.
std::vector<RatePoint> participationRates(const ModelRun& run, const Allocation& x,
                                          double transfer) {
  std::vector<RatePoint> series;
  for (TypeIndex i = 1; i <= x.typeCount(); ++i) {
    series.push_back({i, x.z[i], participationTaxRate(x.c[i], x.z[i], transfer), false,
                      weightOf(run.model.masses, i)});
  }
  return series;
}

// A schedule's marginal rate at the income of every type that works.
std::vector<RatePoint> scheduleRates(const ModelRun& run, const ScheduleOutcome& outcome) {
  std::vector<RatePoint> series;
  for (TypeIndex i = 1; i < static_cast<int>(outcome.marginalRate.size()); ++i) {
    if (const std::optional<double>& rate = outcome.marginalRate[static_cast<std::size_t>(i)]) {
      series.push_back({i, outcome.allocation.z[i], *rate, false, weightOf(run.model.masses, i)});
    }
  }
  return series;
}

std::string ratePanel(const ModelRun& run, std::vector<RatePoint> refined,
                      const OptimumResult* optimum, const RateAxis& axis,
                      const std::vector<EvaluatedSchedule>& best) {
  Panel panel{90,
              kWidth - 40,
              110,
              430,
              {},
              {},
              axis.kind == ChartX::Income && axis.scale->axis.logarithmic};
  std::vector<RatePoint> wedges =
      optimum != nullptr ? optimumWedges(run, *optimum) : std::vector<RatePoint>{};
  std::vector<RatePoint> participation;
  if (run.model.participation && optimum != nullptr) {
    participation =
        drawnPoints(participationRates(run, optimum->allocation, optimum->transfer), run.n, axis);
  }
  refined = drawnPoints(std::move(refined), run.n, axis);
  wedges = drawnPoints(std::move(wedges), run.n, axis);
  std::vector<std::vector<RatePoint>> bestRates;
  for (const EvaluatedSchedule& e : best) {
    bestRates.push_back(drawnPoints(scheduleRates(run, e.outcome), run.n, axis));
  }
  double xMin = INFINITY;
  double xMax = -INFINITY;
  double yMin = run.flatTax.rate;
  double yMax = run.flatTax.rate;
  std::vector<const std::vector<RatePoint>*> drawnSeries = {&refined, &wedges, &participation};
  for (const std::vector<RatePoint>& series : bestRates) {
    drawnSeries.push_back(&series);
  }
  for (const std::vector<RatePoint>* series : drawnSeries) {
    for (const RatePoint& point : *series) {
      xMin = std::min(xMin, axis.at(point));
      xMax = std::max(xMax, axis.at(point));
      yMin = std::min(yMin, point.rate);
      yMax = std::max(yMax, point.rate);
    }
  }
  if (axis.kind == ChartX::Percentile) {
    panel.x = AxisTicks{0.0, 100.0, 10.0};
  } else {
    panel.x = panel.logX ? axis.scale->axis.decades : niceTicks(xMin, xMax);
  }
  panel.y = niceTicks(yMin, yMax);
  const bool withParticipation = run.model.participation != nullptr;
  std::string svg =
      panelHeading(panel, withParticipation ? "Marginal and participation tax rates"
                                            : "Marginal tax rate, over the whole schedule");
  svg += axes(panel,
              axis.kind == ChartX::Income ? axis.scale->title()
                                          : "Skill percentile of the type (lower type of a pair)",
              withParticipation ? "Tax rate (%)" : "Marginal tax rate (%)", 100.0);
  int notWorking = 0;
  if (optimum != nullptr) {
    svg += bunchedGroupMarks(panel, *optimum, run.n, axis);
    svg += outOfWorkBand(panel, run, *optimum, axis, notWorking);
  }
  svg += line(panel.left, panel.py(run.flatTax.rate), panel.right, panel.py(run.flatTax.rate),
              "class=\"flat-rate\" data-rate=\"" + formatFixed(run.flatTax.rate) + "\" stroke=\"" +
                  kFlatColour + "\" stroke-width=\"2\" stroke-dasharray=\"7 4\"");
  const bool withPoints = run.economy.typeCount() <= kMostPointsDrawn;
  const bool unequal = !run.model.masses.empty();
  svg += rateSeries(panel, axis, refined, "rate-point", kRefinedColour, withPoints, unequal, false);
  svg += rateSeries(panel, axis, wedges, "optimum-rate-point", kOptimumColour, withPoints, unequal,
                    true);
  svg += rateSeries(panel, axis, participation, "optimum-participation-point", kParticipationColour,
                    withPoints, unequal, false);
  const std::size_t colours = std::size(kBestColours);
  for (std::size_t k = 0; k < bestRates.size(); ++k) {
    svg += rateSeries(panel, axis, bestRates[k], "best-rate-point", kBestColours[k % colours],
                      withPoints, unequal, false);
  }
  std::vector<LegendEntry> entries;
  if (run.refine) {
    entries.push_back({kRefinedColour, false, withPoints, "refined, between neighbours"});
  }
  entries.push_back({kFlatColour, true, false,
                     "best flat rate (" + number(run.flatTax.rate * 100, 0) + " %)" +
                         (withParticipation ? ", its participation rate too" : "")});
  if (optimum != nullptr) {
    entries.push_back({kOptimumColour, false, withPoints, "optimum: each type's wedge"});
    if (!optimum->bunchedGroups.empty()) {
      entries.push_back(
          {kOptimumColour, false, false, "optimum: types bunched at one income", true});
    }
    if (notWorking > 0) {
      entries.push_back({"#888", false, false,
                         "optimum: " + std::to_string(notWorking) +
                             (notWorking == 1 ? " type does not work" : " types do not work"),
                         true});
    }
  }
  if (!participation.empty()) {
    entries.push_back(
        {kParticipationColour, false, withPoints, "optimum: participation rate (T - T(0)) / z"});
  }
  for (std::size_t k = 0; k < best.size(); ++k) {
    entries.push_back({kBestColours[k % colours], false, withPoints, best[k].options.name});
  }
  std::vector<std::pair<double, double>> drawn;
  for (const std::vector<RatePoint>* series : drawnSeries) {
    for (const RatePoint& point : *series) {
      drawn.emplace_back(panel.px(axis.at(point)), panel.py(point.rate));
    }
  }
  const int count = static_cast<int>(entries.size());
  svg += legend(panel, entries.data(), count, emptiestCorner(panel, entries.data(), count, drawn));
  return svg;
}

std::string bundleSeries(const Panel& panel, const IncomeScale& scale, const Allocation& allocation,
                         const SkillTable& n, const PerType& masses, const char* name,
                         const char* colour, bool dashed) {
  std::string points;
  const bool withPoints = allocation.typeCount() <= kMostPointsDrawn;
  PolylinePoints path(!withPoints);
  for (TypeIndex i = 1; i <= allocation.typeCount(); ++i) {
    if (!scale.draws(allocation.z[i], n[i])) {
      continue;
    }
    const double px = panel.px(allocation.z[i]);
    const double py = panel.py(allocation.z[i] - allocation.c[i]);
    path.add(px, py);
    if (withPoints) {
      const std::string x = number(px);
      const std::string y = number(py);
      points += "<circle class=\"" + std::string(name) + "\" cx=\"" + x + "\" cy=\"" + y + "\" " +
                sizeAttributes(2.5, weightOf(masses, i), !masses.empty()) + " fill=\"" + colour +
                "\" data-type=\"" + std::to_string(i) + "\" data-income=\"" +
                formatFixed(allocation.z[i]) + "\" data-consumption=\"" +
                formatFixed(allocation.c[i]) + "\" data-tax=\"" +
                formatFixed(allocation.z[i] - allocation.c[i]) + "\"/>\n";
    }
  }
  std::string style = "fill=\"none\" stroke=\"" + std::string(colour) + "\" stroke-width=\"1.5\"";
  if (dashed) {
    style += " stroke-dasharray=\"7 4\"";
  }
  const TypeIndex top = allocation.typeCount();
  return "<polyline class=\"" + std::string(name) + "-line\" points=\"" + path.text() + "\" " +
         style + " data-last-type=\"" + std::to_string(top) + "\" data-last-income=\"" +
         formatFixed(allocation.z[top]) + "\"/>\n<g class=\"" + name + "s\">\n" + points + "</g>\n";
}

// The line of no tax and no transfer, T = 0.
std::string noTaxLine(const Panel& panel) {
  return line(panel.left, panel.py(0.0), panel.right, panel.py(0.0),
              "class=\"no-tax\" stroke=\"#999\" stroke-width=\"1\" stroke-dasharray=\"2 3\"");
}

std::string taxPanel(const ModelRun& run, const Allocation* optimum, const IncomeScale& scale) {
  Panel panel{90, kWidth - 40, 540, 860, {}, {}, scale.axis.logarithmic};
  double xMax = 0.0;
  double yMin = 0.0;
  double yMax = 0.0;
  std::vector<std::pair<double, double>> bundles;  // (income, tax) of every drawn bundle
  for (const Allocation* allocation : {&run.start, &run.allocation, optimum}) {
    for (TypeIndex i = 1; allocation != nullptr && i <= allocation->typeCount(); ++i) {
      if (!scale.draws(allocation->z[i], run.n[i])) {
        continue;
      }
      const double tax = allocation->z[i] - allocation->c[i];
      xMax = std::max(xMax, allocation->z[i]);
      yMin = std::min(yMin, tax);
      yMax = std::max(yMax, tax);
      bundles.emplace_back(allocation->z[i], tax);
    }
  }
  panel.x = scale.axis.logarithmic ? scale.axis.decades : niceTicks(0.0, xMax);
  panel.y = niceTicks(yMin, yMax);
  std::string svg =
      panelHeading(panel, "Tax each of the " + std::to_string(run.economy.typeCount()) +
                              " types pays, T = z - c (below zero: a net transfer)");
  svg += axes(panel, scale.title(), "Tax T = z - c", 1.0);
  svg += noTaxLine(panel);
  svg += bundleSeries(panel, scale, run.start, run.n, run.model.masses, "flat-bundle", kFlatColour,
                      true);
  if (run.refine) {
    svg += bundleSeries(panel, scale, run.allocation, run.n, run.model.masses, "refined-bundle",
                        kRefinedColour, false);
  }
  if (optimum != nullptr) {
    svg += bundleSeries(panel, scale, *optimum, run.n, run.model.masses, "optimum-bundle",
                        kOptimumColour, false);
  }
  const bool withPoints = run.economy.typeCount() <= kMostPointsDrawn;
  std::vector<LegendEntry> entries;
  if (run.refine) {
    entries.push_back({kRefinedColour, false, withPoints, "refined schedule"});
  }
  entries.push_back({kFlatColour, true, withPoints, "best flat tax"});
  if (optimum != nullptr) {
    entries.push_back({kOptimumColour, false, withPoints, "optimum, solved directly"});
  }
  entries.push_back({"#999", true, false, "T = 0 (no tax, no transfer)"});
  if (!run.model.masses.empty() && withPoints) {
    entries.push_back({"#999", false, true, "circle area: the type's population mass"});
  }
  std::vector<std::pair<double, double>> drawn;
  for (const auto& [income, tax] : bundles) {
    drawn.emplace_back(panel.px(income), panel.py(tax));
  }
  const int count = static_cast<int>(entries.size());
  svg += legend(panel, entries.data(), count, emptiestCorner(panel, entries.data(), count, drawn));
  return svg;
}

}  // namespace

std::string scheduleChartSvg(const ModelRun& run, const OptimumReport* optimum, ChartX chartX,
                             const std::vector<EvaluatedSchedule>& best) {
  const std::vector<RatePoint> refined = run.refine ? refinedRates(run) : std::vector<RatePoint>{};
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(kWidth, 0) + "\" height=\"" +
         number(kHeight, 0) + "\" viewBox=\"0 0 " + number(kWidth, 0) + " " + number(kHeight, 0) +
         "\" font-family=\"" + kSvgFont + "\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg += text(kWidth / 2, 36,
              "Optimal non-linear income tax of the " + std::to_string(run.economy.typeCount()) +
                  "-type economy",
              "text-anchor=\"middle\" font-size=\"20\" font-weight=\"bold\"");
  const bool solvedOptimum =
      optimum != nullptr && optimum->secondBest.status == OptimumStatus::Solved;
  std::string subtitle = solvedOptimum ? "The optimum, solved directly" : "";
  if (run.refine) {
    subtitle += std::string(solvedOptimum ? ", and the refined" : "The refined") +
                " schedule after " + std::to_string(run.refinement.passes) + " passes";
  }
  subtitle += (subtitle.empty() ? "The best flat tax" : ", against the best flat tax") +
              std::string(" (rate ") + number(run.flatTax.rate * 100, 0) + " %, grant " +
              number(run.flatTax.grant, 4) + ")";
  svg += text(kWidth / 2, 60, subtitle, "text-anchor=\"middle\" font-size=\"14\" fill=\"#444\"");
  const OptimumResult* solved =
      optimum != nullptr && optimum->secondBest.status == OptimumStatus::Solved
          ? &optimum->secondBest
          : nullptr;
  const IncomeScale scale = incomeScale(run, solved != nullptr ? &solved->allocation : nullptr);
  RateAxis axis;
  axis.kind = chartX;
  axis.scale = &scale;
  axis.percentile = skillPercentiles(run.economy.typeCount(), run.model.masses);
  if (!refined.empty() || solved != nullptr || !best.empty()) {
    svg += ratePanel(run, refined, solved, axis, best);
  } else {
    svg += text(kWidth / 2, 270, "No neighbouring pair of types has rising income.",
                "text-anchor=\"middle\" font-size=\"14\"");
  }
  svg += taxPanel(run, solved != nullptr ? &solved->allocation : nullptr, scale);
  svg += "</svg>\n";
  return svg;
}

}  // namespace optimal_tax
