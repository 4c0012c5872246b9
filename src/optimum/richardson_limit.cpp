#include "optimum/richardson_limit.hpp"

#include <algorithm>
#include <cmath>

namespace optimal_tax {

RichardsonLimit richardsonLimit(const std::array<double, 3>& values) {
  RichardsonLimit result;
  const double d1 = values[1] - values[0];
  const double d2 = values[2] - values[1];
  result.limit = values[2];
  result.error = std::max(std::fabs(d1), std::fabs(d2));
  if (d2 == 0.0 && std::isfinite(d1)) {
    // Settled at 2N already: the limit is the value, to the last place.
    result.converges = true;
    result.error = 0.0;
    return result;
  }
  const double ratio = d1 / d2;
  if (!(ratio > 1.0) || !std::isfinite(ratio)) {
    return result;
  }
  result.order = std::log2(ratio);
  const double step = d2 / (ratio - 1.0);
  if (*result.order < kSlowestOrder) {
    // Closing in too slowly to extrapolate: the limit may lie as far beyond
    // the value at 4N as the extrapolation would go.
    result.error = std::fabs(step);
    return result;
  }
  result.converges = true;
  result.limit = values[2] + step;
  result.error = std::fabs(step);
  return result;
}

}  // namespace optimal_tax
