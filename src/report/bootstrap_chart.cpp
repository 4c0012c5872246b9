/*
 * Builds bootstrap.svg as one string: the sample's own optimum rates drawn as a solid line, the
 * replicates' 5th-to-95th percentile band as a filled polygon, and their median as a dashed line,
 * all on one panel. The y range is found first from every value that will be drawn, then the
 * panel's px and py map percentiles and rates to pixels for the polygon text and for the polyline
 * and legend helpers. The subtitle counts the runs that completed against the replicates asked
 * for.
 */
#include "report/bootstrap_chart.hpp"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "charts/svg_drawing.hpp"
#include "files/fixed_format.hpp"

namespace optimal_tax {

namespace {

constexpr double kWidth = 960.0;
constexpr double kHeight = 520.0;
constexpr const char* kSampleColour = "#2ca02c";
constexpr const char* kBandColour = "#9ecae1";
constexpr const char* kMedianColour = "#1f77b4";

}  // namespace

std::string bootstrapChartSvg(const BootstrapBands& bands, int types) {
  std::vector<std::pair<double, double>> sample;
  for (std::size_t k = 0; k < bands.sampleRates.size(); ++k) {
    if (const auto& rate = bands.sampleRates[k]) {
      // Entry k holds percentile k + 1, so sampleRates[0] is drawn at x = 1; a percentile without
      // a rate gets no point.
      sample.emplace_back(static_cast<double>(k + 1), *rate);
    }
  }
  // The axis spans the rates drawn, so that a narrow band shows.
  double least = std::numeric_limits<double>::infinity();
  // Both bounds start at opposite infinities so that the first value drawn sets them; they stay
  // crossed only when nothing is drawn.
  double most = -std::numeric_limits<double>::infinity();
  for (const RateBand& b : bands.rates) {
    least = std::min(least, b.p5);
    most = std::max(most, b.p95);
  }
  for (const auto& [p, rate] : sample) {
    least = std::min(least, rate);
    most = std::max(most, rate);
  }
  Panel panel;
  panel.left = 90.0;
  panel.right = kWidth - 40.0;
  panel.top = 110.0;
  panel.bottom = kHeight - 70.0;
  panel.x = AxisTicks{0.0, 100.0, 10.0};
  // Crossed bounds (no band and no sample rate) fall back to 0 to 1, so the axes still draw.
  if (!(least <= most)) {
    least = 0.0;  // nothing to draw
    most = 1.0;
  }
  // A flat set of rates, say all 0.3, has most equal to least and would give a zero-height axis,
  // so the ticks get 0.3 to 0.4 instead.
  panel.y = niceTicks(least, most > least ? most : least + 0.1);
  int completed = 0;
  // Feeds the subtitle, e.g. "97 of 100 bootstrap replicates", so failed replicates show as the
  // gap between the two numbers.
  for (const ReplicateRun& run : bands.runs) {
    completed += run.completed ? 1 : 0;
  }
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(kWidth, 0) + "\" height=\"" +
         number(kHeight, 0) + "\" viewBox=\"0 0 " + number(kWidth, 0) + " " + number(kHeight, 0) +
         "\" font-family=\"" + kSvgFont + "\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg +=
      text(kWidth / 2, 36,
           "How sure the optimum's rates are of the sample (" + std::to_string(types) + " types)",
           "text-anchor=\"middle\" font-size=\"20\" font-weight=\"bold\"");
  svg += text(kWidth / 2, 60,
              std::to_string(completed) + " of " + std::to_string(bands.replicates) +
                  " bootstrap replicates of the sample, seed " + std::to_string(bands.seed),
              "text-anchor=\"middle\" font-size=\"14\" fill=\"#444\"");
  svg += text(90.0, 96.0, "The optimum's marginal tax rate, by skill percentile",
              "font-size=\"15\" font-weight=\"bold\"");
  svg += axes(panel, "Skill percentile", "Marginal tax rate (%)", 100.0);
  if (!bands.rates.empty()) {
    // The band: up along the 95th percentiles, back along the 5th.
    std::string outline;
    // The points go along bands.rates in order on the 95th percentiles and back in reverse on the
    // 5th, so the polygon's outline closes on itself and encloses the band.
    for (const RateBand& b : bands.rates) {
      outline.append(outline.empty() ? "" : " ")
          .append(number(panel.px(b.percentile)))
          .append(",")
          .append(number(panel.py(b.p95)));
    }
    for (auto b = bands.rates.rbegin(); b != bands.rates.rend(); ++b) {
      outline.append(" ")
          .append(number(panel.px(b->percentile)))
          .append(",")
          .append(number(panel.py(b->p5)));
    }
    svg += "<polygon class=\"band\" points=\"" + outline + "\" fill=\"" + kBandColour +
           "\" fill-opacity=\"0.6\" stroke=\"none\"/>\n";
    std::vector<std::pair<double, double>> median;
    for (const RateBand& b : bands.rates) {
      median.emplace_back(b.percentile, b.p50);
    }
    svg += polyline(panel, median,
                    "class=\"median\" stroke=\"" + std::string(kMedianColour) +
                        "\" stroke-width=\"1.5\" stroke-dasharray=\"6 4\"");
  }
  if (!sample.empty()) {
    svg += polyline(
        panel, sample,
        "class=\"sample\" stroke=\"" + std::string(kSampleColour) + "\" stroke-width=\"2\"");
  }
  const LegendEntry entries[] = {
      {kSampleColour, false, false, "the sample's optimum"},
      {kBandColour, false, false, "90 % band of the replicates (p5 to p95)", true},
      {kMedianColour, true, false, "the replicates' median"},
  };
  // Only the sample's points, in pixels, are handed to emptiestCorner, which picks where the
  // legend goes.
  std::vector<std::pair<double, double>> drawn;
  for (const auto& [p, rate] : sample) {
    drawn.emplace_back(panel.px(p), panel.py(rate));
  }
  svg += legend(panel, entries, 3, emptiestCorner(panel, entries, 3, drawn));
  svg += "</svg>\n";
  return svg;
}

}  // namespace optimal_tax
