// Drawing charts as SVG text: panels with axes and ticks, lines, labels and
// legends, shared by the schedule chart and the sweep chart.
#pragma once

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace optimal_tax {

inline constexpr const char* kSvgFont = "DejaVu Sans, Helvetica, Arial, sans-serif";

// Ticks of one axis: from lo to hi (both multiples of step) in steps of a
// 1, 2 or 5 times a power of ten.
struct AxisTicks {
  double lo = 0.0;
  double hi = 1.0;
  double step = 0.2;
};

// About five ticks spanning [dataMin, dataMax].
AxisTicks niceTicks(double dataMin, double dataMax);

// A plot area in pixels and the ticks of its two axes.
struct Panel {
  double left = 0.0;
  double right = 0.0;
  double top = 0.0;
  double bottom = 0.0;
  AxisTicks x;
  AxisTicks y;
  // A logarithmic axis: its lo and hi are powers of ten (as exponents),
  // ticked at every power between.
  bool logX = false;
  bool logY = false;

  double px(double v) const {
    const double u = logX ? std::log10(v) : v;
    return left + (u - x.lo) / (x.hi - x.lo) * (right - left);
  }
  double py(double v) const {
    const double u = logY ? std::log10(v) : v;
    return bottom - (u - y.lo) / (y.hi - y.lo) * (bottom - top);
  }
};

// A logarithmic axis over [least, most], both positive: lo and hi are the
// exponents of its ends, the span of the data with a little to spare (not
// the next powers of ten beyond it).
AxisTicks decadeTicks(double least, double most);

// Where an axis has its ticks, in the data's own units: every step of a
// linear axis; every power of ten within a logarithmic one (and the twos
// and fives between them over fewer than two decades).
std::vector<double> tickValues(const AxisTicks& ticks, bool logarithmic);

// An income axis. Where the top income is ten times the median or more (a
// Pareto tail stretches the top of the distribution), a linear axis would
// crowd all but the top few types against zero, so the axis is
// logarithmic: over the decades from the least income to the top, but from
// no lower than a thousandth of the median, so that incomes a solver leaves
// a rounding error above zero (types kept out of work) cannot stretch it
// over decades where nobody earns. Incomes below its start are not drawn.
struct IncomeAxis {
  bool logarithmic = false;
  AxisTicks decades;   // when logarithmic
  double least = 0.0;  // the least income drawn, 10^decades.lo
};

// The axis for the given positive incomes; least is the least income drawn.
IncomeAxis incomeAxis(std::vector<double> incomes);

bool drawnOn(const IncomeAxis& axis, double income);

// "Pre-tax income z", with "(logarithmic)", and what it leaves out where
// some income was not drawn.
std::string incomeAxisTitle(const std::string& title, const IncomeAxis& axis, bool someLeftOut);

// A number with the given decimals, for coordinates and labels. A number
// that is not finite is no coordinate: it is refused here, where it would
// be written, with NonFiniteCoordinate.
std::string number(double value, int decimals = 2);

// The "points" of a polyline, in pixels, as the points come. With thinning,
// a run of points within one column a quarter of a pixel wide keeps only
// its first, lowest, highest and last point, in the order they came: the
// line through them covers the pixels the whole run covers, so a line of a
// million types draws as one of a few thousand points. Without, every point.
class PolylinePoints {
 public:
  explicit PolylinePoints(bool thinned) : thinned_(thinned) {}
  void add(double x, double y);
  bool empty() const { return text_.empty() && count_ == 0; }
  // The attribute's text, every point added so far included.
  std::string text();

 private:
  struct Point {
    double x;
    double y;
    int order;
  };
  void write(double x, double y);
  void flush();

  bool thinned_;
  std::string text_;
  long column_ = 0;
  int count_ = 0;  // points in the current column
  Point first_{}, lowest_{}, highest_{}, last_{};
};

struct NonFiniteCoordinate : std::runtime_error {
  NonFiniteCoordinate() : std::runtime_error("a coordinate that is not a finite number") {}
};

std::string text(double x, double y, const std::string& content, const std::string& attributes);
// A polyline through the points (in the data's units) on the panel, every
// point drawn, unfilled.
std::string polyline(const Panel& panel, const std::vector<std::pair<double, double>>& points,
                     const std::string& attributes);

std::string line(double x1, double y1, double x2, double y2, const std::string& attributes);

// Grid, ticks, tick labels and axis titles. yScale multiplies the y tick
// values for their labels (100 for percentages).
std::string axes(const Panel& panel, const std::string& xTitle, const std::string& yTitle,
                 double yScale);

// A legend entry: a line sample (dashed when asked) with an optional marker,
// and a label.
struct LegendEntry {
  std::string colour;
  bool dashed;
  bool marker;
  std::string label;
  bool band = false;  // a shaded band (bunched types, types out of work), not a line
};

// A legend in the panel's top-left or top-right corner, where the data leave room.
std::string legend(const Panel& panel, const LegendEntry* entries, int count, bool atLeft);

// A legend in any corner of the panel, as wide as its longest label needs.
enum class LegendCorner { TopLeft, TopRight, BottomLeft, BottomRight };
std::string legend(const Panel& panel, const LegendEntry* entries, int count, LegendCorner corner);

// The corner whose legend would cover the fewest of the points drawn (in
// pixels), the top right among equals.
LegendCorner emptiestCorner(const Panel& panel, const LegendEntry* entries, int count,
                            const std::vector<std::pair<double, double>>& points);

std::string panelHeading(const Panel& panel, const std::string& heading);

}  // namespace optimal_tax
