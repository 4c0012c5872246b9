#include "distributions/normal_quantile.hpp"

#include <cmath>
#include <limits>

namespace optimal_tax {

namespace {

constexpr double kTailBreak = 0.02425;

// The centre of the rational approximation, odd in the offset s = q - 1/2
// (so that the quantiles of s and -s are exact opposites).
double centralGuess(double s, const double* a, const double* b) {
  const double r = s * s;
  return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * s /
         (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1.0);
}

// The rational approximation, within about 1.2e-9 relative; the centre
// from the offset s when it is given.
double firstGuess(double q, const double* offset = nullptr) {
  static const double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,  -2.759285104469687e+02,
                             1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
  static const double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                             6.680131188771972e+01, -1.328068155288572e+01};
  static const double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                             -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
  static const double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                             3.754408661907416e+00};
  if (q < kTailBreak) {
    const double t = std::sqrt(-2.0 * std::log(q));
    return (((((c[0] * t + c[1]) * t + c[2]) * t + c[3]) * t + c[4]) * t + c[5]) /
           ((((d[0] * t + d[1]) * t + d[2]) * t + d[3]) * t + 1.0);
  }
  if (q > 1.0 - kTailBreak) {
    const double t = std::sqrt(-2.0 * std::log1p(-q));
    return -(((((c[0] * t + c[1]) * t + c[2]) * t + c[3]) * t + c[4]) * t + c[5]) /
           ((((d[0] * t + d[1]) * t + d[2]) * t + d[3]) * t + 1.0);
  }
  return centralGuess(offset != nullptr ? *offset : q - 0.5, a, b);
}

// Halley's method on Phi(z) - q, each step tripling the correct digits. In
// the centre the error is taken as erf(z / sqrt 2) / 2 - (q - 1/2), from the
// exact offset s = q - 1/2: there Phi(z) - q would lose to rounding the very
// digits that set z.
double refined(double z, double q, double s, bool central) {
  const double sqrtTwoPi = std::sqrt(2.0 * 3.14159265358979323846);
  for (int step = 0; step < 2; ++step) {
    const double error =
        central ? 0.5 * std::erf(z / std::sqrt(2.0)) - s : 0.5 * std::erfc(-z / std::sqrt(2.0)) - q;
    const double u = error * sqrtTwoPi * std::exp(0.5 * z * z);
    z -= u / (1.0 + 0.5 * z * u);
  }
  return z;
}

// The quantile of an offset s = q - 1/2 with |s| <= 1/4.
double centralQuantile(double s) {
  return refined(firstGuess(0.5 + s, &s), 0.5 + s, s, true);
}

// The quantile of a lower-tail probability q < 1/4.
double lowerTailQuantile(double q) {
  return refined(firstGuess(q), q, q - 0.5, false);
}

}  // namespace

double normalQuantile(double q) {
  if (!(q > 0.0 && q < 1.0)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  const double s = q - 0.5;  // exact for q >= 1/4
  if (std::fabs(s) <= 0.25) {
    return centralQuantile(s);
  }
  // 1 - q is exact for q >= 1/2.
  return q < 0.25 ? lowerTailQuantile(q) : -lowerTailQuantile(1.0 - q);
}

double bandMidpointQuantile(int i, int typeCount) {
  // Each probability from whole numbers, rounded once: the offset from the
  // median (2i - 1 - N) / 2N, or the tail beyond the band's midpoint.
  const double twiceN = 2.0 * static_cast<double>(typeCount);
  const double s = (2.0 * static_cast<double>(i) - 1.0 - static_cast<double>(typeCount)) / twiceN;
  if (std::fabs(s) <= 0.25) {
    return centralQuantile(s);
  }
  if (2 * i <= typeCount) {
    return lowerTailQuantile((2.0 * static_cast<double>(i) - 1.0) / twiceN);
  }
  return -lowerTailQuantile((2.0 * static_cast<double>(typeCount - i) + 1.0) / twiceN);
}

}  // namespace optimal_tax
