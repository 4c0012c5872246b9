#include "report/schedule_chart.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "output/fixed_format.hpp"
#include "output/result_file.hpp"

namespace optimal_tax {

namespace {

constexpr double kWidth = 960.0;
constexpr double kHeight = 940.0;
constexpr const char* kRefinedColour = "#1f5fa8";
constexpr const char* kFlatColour = "#c0392b";
constexpr const char* kOptimumColour = "#2a9d4b";
constexpr const char* kFont = "DejaVu Sans, Helvetica, Arial, sans-serif";

// A plot area in pixels and the ticks of its two axes.
struct Panel {
  double left = 0.0;
  double right = 0.0;
  double top = 0.0;
  double bottom = 0.0;
  AxisTicks x;
  AxisTicks y;

  double px(double v) const { return left + (v - x.lo) / (x.hi - x.lo) * (right - left); }
  double py(double v) const { return bottom - (v - y.lo) / (y.hi - y.lo) * (bottom - top); }
};

std::string number(double value, int decimals = 2) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

// Decimals that show every multiple of step exactly.
int decimalsFor(double step) {
  int decimals = 0;
  while (decimals < 6 && std::fabs(step * std::pow(10.0, decimals) -
                                   std::round(step * std::pow(10.0, decimals))) > 1e-9) {
    ++decimals;
  }
  return decimals;
}

std::string text(double x, double y, const std::string& content, const std::string& attributes) {
  return "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" " + attributes + ">" + content +
         "</text>\n";
}

std::string line(double x1, double y1, double x2, double y2, const std::string& attributes) {
  return "<line x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" + number(x2) +
         "\" y2=\"" + number(y2) + "\" " + attributes + "/>\n";
}

// Grid, ticks, tick labels and axis titles. yScale multiplies the y tick
// values for their labels (100 for percentages).
std::string axes(const Panel& panel, const std::string& xTitle, const std::string& yTitle,
                 double yScale) {
  std::string svg = "<g class=\"axes\" font-size=\"12\" fill=\"#333\">\n";
  const int xDecimals = decimalsFor(panel.x.step);
  const int yDecimals = decimalsFor(panel.y.step * yScale);
  const int xCount = static_cast<int>(std::lround((panel.x.hi - panel.x.lo) / panel.x.step));
  for (int k = 0; k <= xCount; ++k) {
    const double v = panel.x.lo + k * panel.x.step;
    const double x = panel.px(v);
    svg += line(x, panel.top, x, panel.bottom, "stroke=\"#e3e3e3\"");
    svg += line(x, panel.bottom, x, panel.bottom + 5, "stroke=\"#333\"");
    svg += text(x, panel.bottom + 20, number(v, xDecimals), "text-anchor=\"middle\"");
  }
  const int yCount = static_cast<int>(std::lround((panel.y.hi - panel.y.lo) / panel.y.step));
  for (int k = 0; k <= yCount; ++k) {
    const double v = panel.y.lo + k * panel.y.step;
    const double y = panel.py(v);
    svg += line(panel.left, y, panel.right, y, "stroke=\"#e3e3e3\"");
    svg += line(panel.left - 5, y, panel.left, y, "stroke=\"#333\"");
    svg += text(panel.left - 9, y + 4, number(v * yScale, yDecimals), "text-anchor=\"end\"");
  }
  svg += "<rect x=\"" + number(panel.left) + "\" y=\"" + number(panel.top) + "\" width=\"" +
         number(panel.right - panel.left) + "\" height=\"" + number(panel.bottom - panel.top) +
         "\" fill=\"none\" stroke=\"#333\"/>\n";
  svg += text((panel.left + panel.right) / 2, panel.bottom + 44, xTitle,
              "text-anchor=\"middle\" font-size=\"14\"");
  const double yMiddle = (panel.top + panel.bottom) / 2;
  svg += text(panel.left - 62, yMiddle, yTitle,
              "text-anchor=\"middle\" font-size=\"14\" transform=\"rotate(-90 " +
                  number(panel.left - 62) + " " + number(yMiddle) + ")\"");
  svg += "</g>\n";
  return svg;
}

// A legend entry: a line sample (dashed when asked) with an optional marker,
// and a label.
struct LegendEntry {
  const char* colour;
  bool dashed;
  bool marker;
  std::string label;
};

// A legend in the panel's top-left or top-right corner, where the data leave room.
std::string legend(const Panel& panel, const LegendEntry* entries, int count, bool atLeft) {
  const double width = 250.0;
  const double x = atLeft ? panel.left + 12 : panel.right - width - 12;
  const double y = panel.top + 12;
  std::string svg = "<g class=\"legend\" font-size=\"13\">\n";
  svg += "<rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" + number(width) +
         "\" height=\"" + number(14 + 22.0 * count) +
         "\" fill=\"white\" fill-opacity=\"0.9\" stroke=\"#999\"/>\n";
  for (int k = 0; k < count; ++k) {
    const double rowY = y + 18 + 22.0 * k;
    std::string style = "stroke=\"" + std::string(entries[k].colour) + "\" stroke-width=\"2\"";
    if (entries[k].dashed) {
      style += " stroke-dasharray=\"7 4\"";
    }
    svg += line(x + 10, rowY, x + 46, rowY, style);
    if (entries[k].marker) {
      svg += "<circle cx=\"" + number(x + 28) + "\" cy=\"" + number(rowY) + "\" r=\"3\" fill=\"" +
             entries[k].colour + "\"/>\n";
    }
    svg += text(x + 56, rowY + 4, entries[k].label, "fill=\"#222\"");
  }
  svg += "</g>\n";
  return svg;
}

std::string panelHeading(const Panel& panel, const std::string& heading) {
  return text(panel.left, panel.top - 14, heading, "font-size=\"15\" font-weight=\"bold\"");
}

// One schedule's marginal rates: a line through its points, each point
// carrying its numbers.
std::string rateSeries(const Panel& panel, const ResultRows& rows, const char* name,
                       const char* colour) {
  std::string points;
  std::string path;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const ResultRow& row = rows[k];
    const std::string x = number(panel.px(row.income));
    const std::string y = number(panel.py(row.rate));
    path += (k == 0 ? "" : " ") + x + "," + y;
    points += "<circle class=\"" + std::string(name) + "\" cx=\"" + x + "\" cy=\"" + y +
              "\" r=\"3\" fill=\"" + colour + "\" data-type=\"" + std::to_string(row.type) +
              "\" data-income=\"" + formatFixed(row.income) + "\" data-rate=\"" +
              formatFixed(row.rate) + "\"/>\n";
  }
  return "<polyline points=\"" + path + "\" fill=\"none\" stroke=\"" + colour +
         "\" stroke-width=\"1.5\"/>\n<g class=\"" + name + "s\">\n" + points + "</g>\n";
}

std::string ratePanel(const RunTables& run, const ResultRows& rows, const ResultRows* optimum) {
  Panel panel{90, kWidth - 40, 110, 430, {}, {}};
  double xMin = rows.front().income;
  double xMax = xMin;
  double yMin = run.flatTax.rate;
  double yMax = run.flatTax.rate;
  for (const ResultRows* series : {&rows, optimum}) {
    if (series == nullptr) {
      continue;
    }
    for (const ResultRow& row : *series) {
      xMin = std::min(xMin, row.income);
      xMax = std::max(xMax, row.income);
      yMin = std::min(yMin, row.rate);
      yMax = std::max(yMax, row.rate);
    }
  }
  panel.x = niceTicks(xMin, xMax);
  panel.y = niceTicks(yMin, yMax);
  std::string svg = panelHeading(panel, "Marginal tax rate between neighbouring types");
  svg += axes(panel, "Pre-tax income z of the lower type", "Marginal tax rate (%)", 100.0);
  svg += line(panel.left, panel.py(run.flatTax.rate), panel.right, panel.py(run.flatTax.rate),
              "class=\"flat-rate\" data-rate=\"" + formatFixed(run.flatTax.rate) + "\" stroke=\"" +
                  kFlatColour + "\" stroke-width=\"2\" stroke-dasharray=\"7 4\"");
  if (optimum != nullptr) {
    svg += rateSeries(panel, *optimum, "optimum-rate-point", kOptimumColour);
  }
  svg += rateSeries(panel, rows, "rate-point", kRefinedColour);
  std::vector<LegendEntry> entries = {
      {kRefinedColour, false, true, "refined schedule"},
      {kFlatColour, true, false, "best flat rate (" + number(run.flatTax.rate * 100, 0) + " %)"},
  };
  if (optimum != nullptr) {
    entries.push_back({kOptimumColour, false, true, "optimum, solved directly"});
  }
  svg += legend(panel, entries.data(), static_cast<int>(entries.size()), false);
  return svg;
}

std::string bundleSeries(const Panel& panel, const Allocation& allocation, const char* name,
                         const char* colour, bool dashed) {
  std::string path;
  std::string points;
  for (TypeIndex i = 1; i <= allocation.typeCount(); ++i) {
    const std::string x = number(panel.px(allocation.z[i]));
    const std::string y = number(panel.py(allocation.c[i]));
    path += (i == 1 ? "" : " ") + x + "," + y;
    points += "<circle class=\"" + std::string(name) + "\" cx=\"" + x + "\" cy=\"" + y +
              "\" r=\"2.5\" fill=\"" + colour + "\" data-type=\"" + std::to_string(i) +
              "\" data-income=\"" + formatFixed(allocation.z[i]) + "\" data-consumption=\"" +
              formatFixed(allocation.c[i]) + "\"/>\n";
  }
  std::string style = "fill=\"none\" stroke=\"" + std::string(colour) + "\" stroke-width=\"1.5\"";
  if (dashed) {
    style += " stroke-dasharray=\"7 4\"";
  }
  return "<polyline points=\"" + path + "\" " + style + "/>\n<g class=\"" + name + "s\">\n" +
         points + "</g>\n";
}

std::string bundlePanel(const RunTables& run) {
  Panel panel{90, kWidth - 40, 540, 860, {}, {}};
  double xMax = 0.0;
  double yMin = run.allocation.c[1];
  double yMax = yMin;
  for (const Allocation* allocation : {&run.start, &run.allocation}) {
    for (TypeIndex i = 1; i <= allocation->typeCount(); ++i) {
      xMax = std::max(xMax, allocation->z[i]);
      yMin = std::min(yMin, allocation->c[i]);
      yMax = std::max(yMax, allocation->c[i]);
    }
  }
  panel.x = niceTicks(0.0, xMax);
  panel.y = niceTicks(std::min(0.0, yMin), yMax);
  std::string svg =
      panelHeading(panel, "Bundles of the " + std::to_string(run.economy.typeCount()) +
                              " types: consumption against income");
  svg += axes(panel, "Pre-tax income z", "Consumption c", 1.0);
  // c = z: no tax and no transfer; bundles below it pay tax, above receive.
  const double diagonalEnd = std::min(panel.x.hi, panel.y.hi);
  svg += line(panel.px(0.0), panel.py(0.0), panel.px(diagonalEnd), panel.py(diagonalEnd),
              "stroke=\"#999\" stroke-width=\"1\" stroke-dasharray=\"2 3\"");
  svg += bundleSeries(panel, run.start, "flat-bundle", kFlatColour, true);
  svg += bundleSeries(panel, run.allocation, "refined-bundle", kRefinedColour, false);
  const LegendEntry entries[] = {
      {kRefinedColour, false, true, "refined schedule"},
      {kFlatColour, true, true, "best flat tax"},
      {"#999", true, false, "c = z (no tax, no transfer)"},
  };
  svg += legend(panel, entries, 3, true);
  return svg;
}

// The optimum's rows, leaving out pairs bunched at one income: their rate
// 1 - dc/dz divides by a difference the solver leaves at rounding level.
ResultRows unbunchedRows(const Allocation& allocation, int reportedPairs) {
  ResultRows rows;
  for (const ResultRow& row : resultRows(allocation, reportedPairs)) {
    const double dz = allocation.z[row.type + 1] - allocation.z[row.type];
    if (dz > kBunchingTolerance * (1.0 + std::fabs(allocation.z[row.type]))) {
      rows.push_back(row);
    }
  }
  return rows;
}

}  // namespace

AxisTicks niceTicks(double dataMin, double dataMax) {
  if (!(dataMax > dataMin)) {
    const double half = dataMin == 0.0 ? 1.0 : std::fabs(dataMin) * 0.1;
    dataMin -= half;
    dataMax += half;
  }
  const double raw = (dataMax - dataMin) / 5.0;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double normalised = raw / magnitude;
  const double nice = normalised < 1.5   ? 1.0
                      : normalised < 3.0 ? 2.0
                      : normalised < 7.0 ? 5.0
                                         : 10.0;
  AxisTicks ticks;
  ticks.step = nice * magnitude;
  ticks.lo = std::floor(dataMin / ticks.step + 1e-9) * ticks.step;
  ticks.hi = std::ceil(dataMax / ticks.step - 1e-9) * ticks.step;
  return ticks;
}

std::string scheduleChartSvg(const RunTables& run, const OptimumReport* optimum) {
  const ResultRows rows = resultRows(run.allocation, run.economy.reportedPairs());
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(kWidth, 0) + "\" height=\"" +
         number(kHeight, 0) + "\" viewBox=\"0 0 " + number(kWidth, 0) + " " + number(kHeight, 0) +
         "\" font-family=\"" + kFont + "\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg += text(kWidth / 2, 36,
              "Optimal non-linear income tax of the " + std::to_string(run.economy.typeCount()) +
                  "-type economy",
              "text-anchor=\"middle\" font-size=\"20\" font-weight=\"bold\"");
  svg += text(kWidth / 2, 60,
              "Refined schedule after " + std::to_string(run.refinement.passes) +
                  " passes against the best flat tax (rate " + number(run.flatTax.rate * 100, 0) +
                  " %, grant " + number(run.flatTax.grant, 4) + ")",
              "text-anchor=\"middle\" font-size=\"14\" fill=\"#444\"");
  const bool withOptimum =
      optimum != nullptr && optimum->secondBest.status == OptimumStatus::Solved;
  const ResultRows optimumRows =
      withOptimum ? unbunchedRows(optimum->secondBest.allocation, run.economy.reportedPairs())
                  : ResultRows{};
  if (!rows.empty()) {
    svg += ratePanel(run, rows, withOptimum ? &optimumRows : nullptr);
  } else {
    svg += text(kWidth / 2, 270, "No neighbouring pair of types has rising income.",
                "text-anchor=\"middle\" font-size=\"14\"");
  }
  svg += bundlePanel(run);
  svg += "</svg>\n";
  return svg;
}

}  // namespace optimal_tax
