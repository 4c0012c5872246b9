/*
 * Builds the SVG page for one schedule in force. The page has a title, a subtitle with its revenue
 * (and the reform's surplus when there is one), and then two stacked panels. Each panel collects
 * Points (type, data x, data y) and fits nice ticks to their range. It then draws axes, hands each
 * series to pointSeries, and puts the legend in the corner that emptiestCorner picks from the
 * pixels the series cover. The rate panel samples T'(z) from the schedule rebuilt by
 * makeTaxSchedule and overlays each type's rate and the wedges of the optimum and the reform,
 * where these were solved. The weights panel plots the implied weights against skill percentile,
 * or shows a note when there are none.
 */
#include "report/schedule_in_force_chart.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

#include "charts/svg_drawing.hpp"
#include "files/fixed_format.hpp"
#include "model/schedule_rates.hpp"
#include "schedule/tax_schedule.hpp"

namespace optimal_tax {

namespace {

// Page size in pixels. The panels' fixed vertical bounds (110-430 and 540-860) and the title rows
// at 36 and 60 are placed inside it.
constexpr double kWidth = 960.0;
constexpr double kHeight = 940.0;
constexpr const char* kScheduleColour = "#1f5fa8";
constexpr const char* kOptimumColour = "#2a9d4b";
constexpr const char* kReformColour = "#d35400";
constexpr const char* kUtilityWeightColour = "#6c3483";
constexpr const char* kMarginalWeightColour = "#b7950b";
// Points drawn as circles up to this many types; beyond, lines alone.
constexpr int kMostPointsDrawn = 300;
// Samples of T'(z) across the income axis, besides its kinks.
constexpr int kRateSamples = 400;

// A plotted point in data units. Samples of the schedule's rate line use type 0, because they
// belong to no type.
struct Point {
  TypeIndex type;
  double x;
  double y;
};

std::string pointSeries(const Panel& panel, const std::vector<Point>& points, const char* name,
                        const char* colour, const char* xName, const char* yName, bool circles,
                        bool joined) {
  // A line of more types than circles are drawn for is thinned to the
  // screen's resolution; so are circles of more types than that, one to a
  // half pixel (the first type that falls there), which look the same.
  PolylinePoints path(!circles);
  std::string marks;
  // Thinning starts only above kMostPointsDrawn points; at or below that, every point gets its own
  // circle.
  const bool thinned = points.size() > static_cast<std::size_t>(kMostPointsDrawn);
  std::unordered_set<long long> drawn;
  for (const Point& p : points) {
    const double px = panel.px(p.x);
    const double py = panel.py(p.y);
    // The point joins the path before any circle is skipped, so the line still passes through
    // every point.
    path.add(px, py);
    if (circles && thinned &&
        !drawn.insert(std::llround(2.0 * px) * 1000003LL + std::llround(2.0 * py)).second) {
      continue;
    }
    if (circles) {
      const std::string x = number(px);
      const std::string y = number(py);
      marks += "<circle class=\"" + std::string(name) + "\" cx=\"" + x + "\" cy=\"" + y +
               "\" r=\"3\" fill=\"" + colour + "\" data-type=\"" + std::to_string(p.type) +
               "\" data-" + xName + "=\"" + formatFixed(p.x) + "\" data-" + yName + "=\"" +
               formatFixed(p.y) + "\"/>\n";
    }
  }
  std::string svg;
  if (joined && !path.empty()) {
    svg += "<polyline class=\"" + std::string(name) + "-line\" points=\"" + path.text() +
           "\" fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"1.2\"/>\n";
  }
  // The group element is written even when it has no circles. The polyline is written only when
  // joined is set and some point was added.
  return svg + "<g class=\"" + name + "s\">\n" + marks + "</g>\n";
}

// Where the points of the series fall, in pixels, for the legend to avoid.
std::vector<std::pair<double, double>> pixels(
    const Panel& panel, std::initializer_list<const std::vector<Point>*> all) {
  std::vector<std::pair<double, double>> at;
  for (const std::vector<Point>* series : all) {
    for (const Point& p : *series) {
      at.emplace_back(panel.px(p.x), panel.py(p.y));
    }
  }
  return at;
}

// The wedge of every type that works in an allocation, at its income.
std::vector<Point> wedges(const Allocation& x, const SkillTable& n, const Preferences& prefs) {
  std::vector<Point> points;
  for (TypeIndex i = 1; i <= x.typeCount(); ++i) {
    // Types for which marginalWedge gives no value are left out, so the series can be shorter than
    // the type count.
    if (const auto wedge = marginalWedge(x.c[i], x.z[i], n[i], prefs)) {
      points.push_back({i, x.z[i], *wedge});
    }
  }
  return points;
}

// T'(z) over [0, most], sampled, with both sides of every kink.
std::vector<Point> rateLine(const TaxSchedule& schedule, double most) {
  std::vector<double> incomes;
  for (int k = 0; k <= kRateSamples; ++k) {
    // Gives kRateSamples + 1 evenly spaced incomes from 0 to most inclusive. For example, with
    // most 2.1 the step is 0.00525.
    incomes.push_back(most * k / kRateSamples);
  }
  std::vector<Point> points;
  for (const double kink : schedule.kinks()) {
    // Only kinks strictly inside (0, most) are added. After sorting, the line runs left to right.
    if (kink > 0.0 && kink < most) {
      incomes.push_back(kink);
    }
  }
  std::sort(incomes.begin(), incomes.end());
  // This is a separate sorted copy for binary_search. A sample that happens to fall exactly on a
  // kink is also treated as a kink.
  std::vector<double> kinks = schedule.kinks();
  std::sort(kinks.begin(), kinks.end());
  for (const double z : incomes) {
    const bool kink = std::binary_search(kinks.begin(), kinks.end(), z);
    if (kink) {
      // At a kink, the rate just below it (the next double toward zero) is pushed before the rate
      // at it. Because both share the same x, the polyline draws a vertical step there instead of
      // a slope.
      if (const auto left = schedule.marginalRateAt(std::nextafter(z, 0.0))) {
        points.push_back({0, z, *left});
      }
    }
    // Incomes with no rate are skipped, so the line can be empty; ratePanel checks this before
    // adding its legend entry.
    if (const auto rate = schedule.marginalRateAt(z)) {
      points.push_back({0, z, *rate});
    }
  }
  return points;
}

std::string ratePanel(const ModelRun& run, const EvaluatedSchedule& e) {
  Panel panel{90, kWidth - 40, 110, 430, {}, {}, false};
  const Preferences& prefs = *run.model.preferences;
  std::vector<Point> types;
  for (TypeIndex i = 1; i <= e.outcome.allocation.typeCount(); ++i) {
    // marginalRate is indexed from 1, like the allocation. Only types that have a rate are placed.
    if (const auto& rate = e.outcome.marginalRate[static_cast<std::size_t>(i)]) {
      types.push_back({i, e.outcome.allocation.z[i], *rate});
    }
  }
  // Wedges are drawn only when the solver ran and that particular problem was solved. Otherwise
  // the series stays empty and adds no circles.
  const bool optimum = e.solved && e.figures.optimumSolved;
  const bool reform = e.solved && e.figures.reformSolved;
  const std::vector<Point> optimumWedges =
      optimum ? wedges(e.report.optimum.allocation, run.n, prefs) : std::vector<Point>{};
  const std::vector<Point> reformWedges =
      reform ? wedges(e.report.reform.allocation, run.n, prefs) : std::vector<Point>{};
  double most = 0.0;
  double least = INFINITY;
  double highest = -INFINITY;
  // The ranges come from the types and the wedges. least and highest start at plus and minus
  // infinity, so the first point replaces them.
  for (const std::vector<Point>* series :
       std::initializer_list<const std::vector<Point>*>{&types, &optimumWedges, &reformWedges}) {
    for (const Point& p : *series) {
      most = std::max(most, p.x);
      least = std::min(least, p.y);
      highest = std::max(highest, p.y);
    }
  }
  // Adds 5% of headroom to the income axis; for example, incomes up to 2 give an axis to 2.1. With
  // no positive income the axis spans 0 to 1.
  most = most > 0.0 ? 1.05 * most : 1.0;
  // Rebuilt from the options together with the grant added in balancing. The line is sampled only
  // after most is fixed, so it spans the same axis as the points.
  const auto schedule = makeTaxSchedule(e.options, e.outcome.grantAdded);
  const std::vector<Point> line = rateLine(*schedule, most);
  for (const Point& p : line) {
    least = std::min(least, p.y);
    highest = std::max(highest, p.y);
  }
  // With no points at all, least stays at +inf and highest at -inf (NaN also fails this test). The
  // rate axis then falls back to 0-1.
  if (!(least <= highest)) {
    least = 0.0;
    highest = 1.0;
  }
  panel.x = niceTicks(0.0, most);
  // The rate axis always includes zero, so rates below zero and a zero wedge stay visible.
  panel.y = niceTicks(std::min(least, 0.0), std::max(highest, 0.0));
  std::string svg = panelHeading(panel, "Marginal tax rate of \"" + e.options.name + "\"");
  svg += axes(panel, "Pre-tax income z", "Marginal tax rate (%)", 100.0);
  // Wedges are drawn as circles for small type counts and as a joined line otherwise. The type
  // points are always circles, which pointSeries thins.
  const bool circles = e.outcome.allocation.typeCount() <= kMostPointsDrawn;
  svg += pointSeries(panel, line, "schedule-rate", kScheduleColour, "income", "rate", false, true);
  svg += pointSeries(panel, types, "schedule-type", kScheduleColour, "income", "rate", true, false);
  svg += pointSeries(panel, optimumWedges, "optimum-wedge", kOptimumColour, "income", "rate",
                     circles, !circles);
  svg += pointSeries(panel, reformWedges, "reform-wedge", kReformColour, "income", "rate", circles,
                     !circles);
  std::vector<LegendEntry> entries;
  // The rate line gets a legend entry only when some income had a rate.
  if (!line.empty()) {
    entries.push_back({kScheduleColour, false, false, "the schedule's T'(z)"});
  }
  entries.push_back({kScheduleColour, false, true, "each type: the rate it faces"});
  if (optimum) {
    entries.push_back({kOptimumColour, false, true, "optimum of the same revenue: wedges"});
  }
  if (reform) {
    entries.push_back({kReformColour, false, true, "reform that harms nobody: wedges"});
  }
  svg += legend(panel, entries.data(), static_cast<int>(entries.size()),
                emptiestCorner(panel, entries.data(), static_cast<int>(entries.size()),
                               pixels(panel, {&line, &types, &optimumWedges, &reformWedges})));
  return svg;
}

std::string weightsPanel(const ModelRun& run, const EvaluatedSchedule& e) {
  Panel panel{90, kWidth - 40, 540, 860, {}, {}, false};
  const ImpliedWeights& weights = e.figures.weights;
  // Without weights the panel is only a heading and a note. After a solve, this means no reform
  // was found; otherwise the solver was not run.
  if (!weights.available) {
    return panelHeading(panel, "Implied welfare weights") +
           text(kWidth / 2, 700,
                e.solved ? "No reform was found: no weights to show."
                         : "Not computed: the optimum was not asked for (--no-optimum).",
                "text-anchor=\"middle\" font-size=\"14\"");
  }
  const int types = e.outcome.allocation.typeCount();
  // Indexed from 1 like the types; each type's percentile becomes its x.
  const std::vector<double> at = skillPercentiles(types, run.model.masses);
  std::vector<Point> utility;
  std::vector<Point> marginal;
  // highest starts at 1 so that the equal-weights line at 1 always falls inside the axis.
  double highest = 1.0;
  for (TypeIndex i = 1; i <= types; ++i) {
    utility.push_back({i, at[static_cast<std::size_t>(i)], weights.utility[i]});
    marginal.push_back({i, at[static_cast<std::size_t>(i)], weights.marginal[i]});
    highest = std::max({highest, weights.utility[i], weights.marginal[i]});
  }
  // The percentile axis is fixed at 0-100, in steps of 20.
  panel.x = AxisTicks{0.0, 100.0, 20.0};
  panel.y = niceTicks(0.0, highest);
  std::string svg = panelHeading(panel, "Welfare weights that make the reform optimal");
  svg += axes(panel, "Skill percentile", "Weight (population mean 1)", 1.0);
  svg += line(panel.left, panel.py(1.0), panel.right, panel.py(1.0),
              "class=\"equal-weights\" stroke=\"#999\" stroke-dasharray=\"4 4\"");
  const bool circles = types <= kMostPointsDrawn;
  svg += pointSeries(panel, utility, "utility-weight", kUtilityWeightColour, "percentile", "weight",
                     circles, true);
  svg += pointSeries(panel, marginal, "marginal-weight", kMarginalWeightColour, "percentile",
                     "weight", circles, true);
  const LegendEntry entries[] = {
      {kUtilityWeightColour, false, circles, "utility weight: nu / m"},
      {kMarginalWeightColour, false, circles, "marginal weight: nu u_c / m"},
      {"#999", true, false, "equal weights"}};
  svg += legend(panel, entries, 3,
                emptiestCorner(panel, entries, 3, pixels(panel, {&utility, &marginal})));
  return svg;
}

}  // namespace

// The schedule's name goes into the file name as it stands.
std::string scheduleInForceChartName(const EvaluatedSchedule& schedule) {
  return "schedule-" + schedule.options.name + ".svg";
}

std::string scheduleInForceChartSvg(const ModelRun& run, const EvaluatedSchedule& e) {
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(kWidth, 0) + "\" height=\"" +
         number(kHeight, 0) + "\" viewBox=\"0 0 " + number(kWidth, 0) + " " + number(kHeight, 0) +
         "\" font-family=\"" + kSvgFont + "\">\n";
  // Fills the page with white so the chart is not drawn on a transparent background.
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg += text(kWidth / 2, 36, "The schedule in force \"" + e.options.name + "\"",
              "text-anchor=\"middle\" font-size=\"20\" font-weight=\"bold\"");
  std::string subtitle = "Revenue " + number(e.figures.revenuePerType, 4) + " per type";
  // The surplus is quoted only when the reform was solved.
  if (e.figures.reformSolved) {
    subtitle +=
        "; a reform that harms nobody raises " + number(e.figures.surplusPerType, 5) + " more";
  }
  svg += text(kWidth / 2, 60, subtitle, "text-anchor=\"middle\" font-size=\"14\" fill=\"#444\"");
  // Each panel writes its own heading and sits at fixed page coordinates, so the call order only
  // changes the order in the document.
  svg += ratePanel(run, e);
  svg += weightsPanel(run, e);
  svg += "</svg>\n";
  return svg;
}

}  // namespace optimal_tax
