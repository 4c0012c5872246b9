#include "report/schedule_chart.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "output/fixed_format.hpp"
#include "output/result_file.hpp"
#include "output/svg_drawing.hpp"

namespace optimal_tax {

namespace {

constexpr double kWidth = 960.0;
constexpr double kHeight = 940.0;
constexpr const char* kRefinedColour = "#1f5fa8";
constexpr const char* kFlatColour = "#c0392b";
constexpr const char* kOptimumColour = "#2a9d4b";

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

std::string ratePanel(const ModelRun& run, const ResultRows& rows, const ResultRows* optimum) {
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

std::string bundlePanel(const ModelRun& run) {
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

std::string scheduleChartSvg(const ModelRun& run, const OptimumReport* optimum) {
  const ResultRows rows = resultRows(run.allocation, run.economy.reportedPairs());
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(kWidth, 0) + "\" height=\"" +
         number(kHeight, 0) + "\" viewBox=\"0 0 " + number(kWidth, 0) + " " + number(kHeight, 0) +
         "\" font-family=\"" + kSvgFont + "\">\n";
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
