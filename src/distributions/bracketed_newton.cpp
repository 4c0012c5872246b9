/*
 * Finds the root of a rising function by Newton steps that each evaluated sign narrows into a
 * bracket. The last trial is returned if mostSteps run out.
 */
#include "distributions/bracketed_newton.hpp"

#include <algorithm>
#include <cmath>

namespace optimal_tax {

double bracketedNewtonRoot(double lo, double hi, double x, bool keepFirstBracket, int mostSteps,
                           const std::function<void(double, double&, double&)>& at) {
  for (int step = 0; step < mostSteps; ++step) {
    double gap = 0.0;
    double slope = 0.0;
    at(x, gap, slope);
    if (gap == 0.0) {
      return x;
    }
    if (step > 0 || !keepFirstBracket) {
      (gap < 0.0 ? lo : hi) = x;
    }
    double next = slope > 0.0 ? x - gap / slope : 0.5 * (lo + hi);
    if (!(next > lo && next < hi)) {
      next = 0.5 * (lo + hi);  // Newton left the bracket: halve it instead
    }
    if (std::abs(next - x) <= 1e-15 * std::max(1.0, std::abs(x)) ||
        !(std::nextafter(lo, hi) < hi)) {
      return next;
    }
    x = next;
  }
  return x;
}

}  // namespace optimal_tax
