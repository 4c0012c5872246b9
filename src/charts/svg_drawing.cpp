/*
 * Builds SVG fragments as strings: tick spacing for linear and logarithmic axes, the choice of
 * income axis, number formatting, polyline thinning, axes, legends and headings. Panel maps data
 * values to pixels, and axes, legend and panelHeading place their marks from a Panel's edges and
 * ticks. Coordinates are written through number, so a NaN or infinity throws NonFiniteCoordinate
 * instead of reaching the SVG text. PolylinePoints holds back one column of points at a time, so
 * its attribute must be read through text(), which writes the last column out.
 */
#include "charts/svg_drawing.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace optimal_tax {

AxisTicks niceTicks(double dataMin, double dataMax) {
  // Equal bounds are widened first, since a zero span would make raw zero and its logarithm minus
  // infinity: 5 and 5 become 4.5 and 5.5.
  if (!(dataMax > dataMin)) {
    // One value: a tenth of it each side, or a unit about a value too near
    // zero for a tenth of it to leave a span a double can divide by.
    const double half = std::fabs(dataMin) > 1e-100 ? std::fabs(dataMin) * 0.1 : 1.0;
    dataMin -= half;
    dataMax += half;
  }
  // Aims at five intervals, then rounds the interval to 1, 2 or 5 times a power of ten. For data 0
  // to 7, raw is 1.4, magnitude 1 and normalised 1.4, so step 1, lo 0 and hi 7. For 0 to 1, raw
  // 0.2 gives magnitude 0.1, normalised 2 and step 0.2.
  const double raw = (dataMax - dataMin) / 5.0;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double normalised = raw / magnitude;
  const double nice = normalised < 1.5   ? 1.0
                      : normalised < 3.0 ? 2.0
                      : normalised < 7.0 ? 5.0
                                         : 10.0;
  AxisTicks ticks;
  ticks.step = nice * magnitude;
  // Data within a millionth of a step of a tick end there: a top rate of
  // -1e-9 (zero to the solver's tolerance) takes no tick below zero.
  ticks.lo = std::floor(dataMin / ticks.step + 1e-6) * ticks.step;
  ticks.hi = std::ceil(dataMax / ticks.step - 1e-6) * ticks.step;
  return ticks;
}

AxisTicks decadeTicks(double least, double most) {
  // The span of the data in decades, with a thirtieth of it (at least a
  // hundredth of a decade) to spare at each end, so that the first and last
  // points sit inside the frame.
  double lo = std::log10(least);
  // Taking the max keeps hi no lower than lo. For incomes 1 to 1000, lo is 0 and hi 3, spare 0.1,
  // so the axis runs from -0.1 to 3.1.
  double hi = std::log10(std::max(most, least));
  const double spare = std::max(0.01, (hi - lo) / 30.0);
  // A step of one decade; tickValues does not read it on a logarithmic axis.
  return AxisTicks{lo - spare, hi + spare, 1.0};
}

std::vector<double> tickValues(const AxisTicks& ticks, bool logarithmic) {
  std::vector<double> values;
  if (!logarithmic) {
    // lround absorbs rounding in the division, so 4.9999999 intervals count as 5; the loop writes
    // count + 1 ticks, both ends included.
    const int count = static_cast<int>(std::lround((ticks.hi - ticks.lo) / ticks.step));
    for (int k = 0; k <= count; ++k) {
      values.push_back(ticks.lo + k * ticks.step);
    }
    return values;
  }
  // Every power of ten within the axis; over fewer than two decades the
  // twos and fives between them too.
  const bool fine = ticks.hi - ticks.lo < 2.0;
  // Walks whole decades beyond both ends and keeps those inside, to 1e-9. On -0.1 to 3.1 that
  // gives 1, 10, 100 and 1000; 0.1 and 10000 fall outside.
  for (double e = std::floor(ticks.lo); e <= std::ceil(ticks.hi); e += 1.0) {
    for (const double m : {1.0, 2.0, 5.0}) {
      const double exponent = e + std::log10(m);
      if ((m == 1.0 || fine) && exponent >= ticks.lo - 1e-9 && exponent <= ticks.hi + 1e-9) {
        values.push_back(m * std::pow(10.0, e));
      }
    }
  }
  return values;
}

IncomeAxis incomeAxis(std::vector<double> incomes) {
  IncomeAxis axis;
  if (incomes.empty()) {
    return axis;
  }
  // nth_element reorders only this copy. For an even count it takes the upper of the two middle
  // values, so of four incomes the third smallest.
  const auto middle = incomes.begin() + static_cast<std::ptrdiff_t>(incomes.size() / 2);
  std::nth_element(incomes.begin(), middle, incomes.end());
  const double median = *middle;
  const double most = *std::max_element(incomes.begin(), incomes.end());
  const double least = *std::min_element(incomes.begin(), incomes.end());
  // With a median of 20, a top income of 200 or more makes the axis logarithmic; a zero or
  // negative median keeps it linear.
  axis.logarithmic = median > 0.0 && most >= 10.0 * median;
  if (axis.logarithmic) {
    // A least income of 1e-9 with a median of 20 starts the axis at 0.02.
    axis.least = std::max(least, 1e-3 * median);
    axis.decades = decadeTicks(axis.least, most);
  }
  return axis;
}

bool drawnOn(const IncomeAxis& axis, double income) {
  // A linear axis draws every income.
  return !axis.logarithmic || income >= axis.least;
}

std::string incomeAxisTitle(const std::string& title, const IncomeAxis& axis, bool someLeftOut) {
  if (!axis.logarithmic) {
    return title;
  }
  if (!someLeftOut) {
    return title + " (logarithmic)";
  }
  char least[32];
  // Two significant digits, so 0.0213 reads 0.021.
  std::snprintf(least, sizeof least, "%.2g", axis.least);
  return title + " (logarithmic; incomes below " + least + " not drawn)";
}

std::string number(double value, int decimals) {
  if (!std::isfinite(value)) {
    throw NonFiniteCoordinate();
  }
  // As printf's "%.*f" writes it, byte for byte (the standard says so), at a
  // fraction of its cost: a chart of a million types formats millions.
  char buffer[400];
  // to_chars reports an error when the fixed form does not fit in 400 bytes; snprintf then writes
  // at most the buffer's size.
  const std::to_chars_result written =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (written.ec != std::errc{}) {
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
  }
  return std::string(buffer, written.ptr);
}

// A quarter of a pixel: finer than any screen shows.
constexpr double kColumnWidth = 0.25;

void PolylinePoints::write(double x, double y) {
  if (!text_.empty()) {
    // A space separates points, none before the first.
    text_ += ' ';
  }
  text_ += number(x) + "," + number(y);
}

void PolylinePoints::add(double x, double y) {
  if (!thinned_) {
    write(x, y);
    return;
  }
  // Checked here because a thinned point is held back before number sees it, and floor of a
  // non-finite x gives no column.
  if (!std::isfinite(x) || !std::isfinite(y)) {
    throw NonFiniteCoordinate();
  }
  // Columns are quarter-pixel strips: x = 10.3 falls in column 41.
  const long column = std::lround(std::floor(x / kColumnWidth));
  // Reaching a new column writes out the previous one before this point starts the next.
  if (count_ > 0 && column != column_) {
    flush();
  }
  // order is the point's arrival index within its column, which flush sorts by and uses to drop
  // repeats.
  const Point point{x, y, count_};
  if (count_ == 0) {
    column_ = column;
    first_ = lowest_ = highest_ = point;
  }
  // Strict comparisons keep the earliest of equal values.
  lowest_ = y < lowest_.y ? point : lowest_;
  highest_ = y > highest_.y ? point : highest_;
  last_ = point;
  ++count_;
}

void PolylinePoints::flush() {
  if (count_ == 0) {
    return;
  }
  // Sorting by arrival brings a point that fills several roles together, so it is written once: a
  // column of one point writes one point, not four.
  Point kept[4] = {first_, lowest_, highest_, last_};
  std::sort(kept, kept + 4, [](const Point& a, const Point& b) { return a.order < b.order; });
  int previous = -1;
  for (const Point& point : kept) {
    if (point.order != previous) {
      write(point.x, point.y);
      previous = point.order;
    }
  }
  // column_ is reset by the next add, which sees count_ zero.
  count_ = 0;
}

std::string PolylinePoints::text() {
  // Writes the pending column; count_ is then zero, so a second call writes nothing twice.
  flush();
  return text_;
}

namespace {

// Decimals that show every multiple of step exactly.
int decimalsFor(double step) {
  // Fewest decimals, at most 6, that make step times ten to that power whole within 1e-9: 5 needs
  // 0, 0.2 needs 1, 0.25 needs 2.
  int decimals = 0;
  while (decimals < 6 && std::fabs(step * std::pow(10.0, decimals) -
                                   std::round(step * std::pow(10.0, decimals))) > 1e-9) {
    ++decimals;
  }
  return decimals;
}

}  // namespace

std::string polyline(const Panel& panel, const std::vector<std::pair<double, double>>& points,
                     const std::string& attributes) {
  std::string path;
  for (const auto& [x, y] : points) {
    if (!path.empty()) {
      path += ' ';
    }
    // Every point is written here, none thinned.
    path.append(number(panel.px(x))).append(",").append(number(panel.py(y)));
  }
  return "<polyline points=\"" + path + "\" fill=\"none\" " + attributes + "/>\n";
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
  // The step is scaled before counting decimals, so a step of 0.05 shown as percentages (5) takes
  // none.
  const int yDecimals = decimalsFor(panel.y.step * yScale);
  // A tick on a logarithmic axis below 1 keeps its decimals: 0.01, not 0.
  auto logDecimals = [](double v) {
    // Decimals of a power below 1: 0.01 and 0.02 both give 2, and 100 gives 0. The 1e-9 keeps a
    // logarithm a hair below a whole number, such as -1 for 0.1, from adding a decimal.
    return std::max(0, static_cast<int>(-std::floor(std::log10(v) + 1e-9)));
  };
  for (const double v : tickValues(panel.x, panel.logX)) {
    const double x = panel.px(v);
    svg += line(x, panel.top, x, panel.bottom, "stroke=\"#e3e3e3\"");
    svg += line(x, panel.bottom, x, panel.bottom + 5, "stroke=\"#333\"");
    const int decimals = panel.logX ? logDecimals(v) : xDecimals;
    svg += text(x, panel.bottom + 20, number(v, decimals), "text-anchor=\"middle\"");
  }
  for (const double v : tickValues(panel.y, panel.logY)) {
    const double y = panel.py(v);
    svg += line(panel.left, y, panel.right, y, "stroke=\"#e3e3e3\"");
    svg += line(panel.left - 5, y, panel.left, y, "stroke=\"#333\"");
    const int decimals = panel.logY ? logDecimals(v * yScale) : yDecimals;
    svg += text(panel.left - 9, y + 4, number(v * yScale, decimals), "text-anchor=\"end\"");
  }
  // The frame comes after the grid lines, so it is drawn over them.
  svg += "<rect x=\"" + number(panel.left) + "\" y=\"" + number(panel.top) + "\" width=\"" +
         number(panel.right - panel.left) + "\" height=\"" + number(panel.bottom - panel.top) +
         "\" fill=\"none\" stroke=\"#333\"/>\n";
  svg += text((panel.left + panel.right) / 2, panel.bottom + 44, xTitle,
              "text-anchor=\"middle\" font-size=\"14\"");
  const double yMiddle = (panel.top + panel.bottom) / 2;
  // Rotated about its own anchor 62 pixels left of the panel, so the title reads upward beside the
  // y labels.
  svg += text(panel.left - 62, yMiddle, yTitle,
              "text-anchor=\"middle\" font-size=\"14\" transform=\"rotate(-90 " +
                  number(panel.left - 62) + " " + number(yMiddle) + ")\"");
  svg += "</g>\n";
  return svg;
}

// A legend in the panel's top-left or top-right corner, where the data leave room.
std::string legend(const Panel& panel, const LegendEntry* entries, int count, bool atLeft) {
  return legend(panel, entries, count, atLeft ? LegendCorner::TopLeft : LegendCorner::TopRight);
}

namespace {

// The legend's box in pixels: wide enough for its longest label.
struct LegendBox {
  double x;
  double y;
  double width;
  double height;
};

LegendBox legendBox(const Panel& panel, const LegendEntry* entries, int count,
                    LegendCorner corner) {
  std::size_t longest = 0;
  for (int k = 0; k < count; ++k) {
    longest = std::max(longest, entries[k].label.size());
  }
  // About 7.2 pixels per label character plus 66 for the sample and padding, at least 250: a
  // 40-character label makes the box 354 wide.
  const double width = std::max(250.0, 66.0 + 7.2 * static_cast<double>(longest));
  const double height = 14 + 22.0 * count;
  const bool left = corner == LegendCorner::TopLeft || corner == LegendCorner::BottomLeft;
  const bool top = corner == LegendCorner::TopLeft || corner == LegendCorner::TopRight;
  // 12 pixels in from the panel's edges at the chosen corner.
  return LegendBox{left ? panel.left + 12 : panel.right - width - 12,
                   top ? panel.top + 12 : panel.bottom - height - 12, width, height};
}

}  // namespace

LegendCorner emptiestCorner(const Panel& panel, const LegendEntry* entries, int count,
                            const std::vector<std::pair<double, double>>& points) {
  LegendCorner best = LegendCorner::TopRight;
  long fewest = -1;
  for (const LegendCorner corner : {LegendCorner::TopRight, LegendCorner::TopLeft,
                                    LegendCorner::BottomRight, LegendCorner::BottomLeft}) {
    const LegendBox box = legendBox(panel, entries, count, corner);
    long covered = 0;
    for (const auto& [x, y] : points) {
      // Points count within a 4-pixel margin around the box; they must already be in pixels, as
      // the box is.
      covered += x >= box.x - 4 && x <= box.x + box.width + 4 && y >= box.y - 4 &&
                         y <= box.y + box.height + 4
                     ? 1
                     : 0;
    }
    // fewest starts below zero so the first corner tried, top right, is taken; later corners need
    // strictly fewer points to replace it.
    if (fewest < 0 || covered < fewest) {
      fewest = covered;
      best = corner;
    }
  }
  return best;
}

std::string legend(const Panel& panel, const LegendEntry* entries, int count, LegendCorner corner) {
  const LegendBox box = legendBox(panel, entries, count, corner);
  const double width = box.width;
  const double x = box.x;
  const double y = box.y;
  std::string svg = "<g class=\"legend\" font-size=\"13\">\n";
  // The height repeats legendBox's formula: 14 plus 22 per entry.
  svg += "<rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" + number(width) +
         "\" height=\"" + number(14 + 22.0 * count) +
         "\" fill=\"white\" fill-opacity=\"0.9\" stroke=\"#999\"/>\n";
  for (int k = 0; k < count; ++k) {
    // Rows are 22 pixels apart, the first centred 18 below the box top.
    const double rowY = y + 18 + 22.0 * k;
    std::string style = "stroke=\"" + entries[k].colour + "\" stroke-width=\"2\"";
    if (entries[k].dashed) {
      style += " stroke-dasharray=\"7 4\"";
    }
    // A band entry draws a translucent swatch in place of the line sample and marker.
    if (entries[k].band) {
      svg += "<rect x=\"" + number(x + 10) + "\" y=\"" + number(rowY - 6) +
             "\" width=\"36\" height=\"12\" fill=\"" + entries[k].colour +
             "\" fill-opacity=\"0.3\"/>\n";
      svg += text(x + 56, rowY + 4, entries[k].label, "fill=\"#222\"");
      continue;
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
  // The heading sits 14 pixels above the panel, at its left edge.
  return text(panel.left, panel.top - 14, heading, "font-size=\"15\" font-weight=\"bold\"");
}

}  // namespace optimal_tax
