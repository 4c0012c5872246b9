#include "skills/normal_cdf.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace optimal_tax {

namespace {

// One term of the Riemann sum: the density at grid point j times the width.
// The square of sd and the root of 2 pi are taken by multiplication and sqrt,
// which IEEE arithmetic rounds exactly on every platform.
double cdfTerm(int j, double mean, double sd) {
  const double xj = static_cast<double>(j) * kCdfStep;
  const double deviation = xj - mean;
  const double d = deviation * deviation;
  const double e = std::exp(-d / (sd * sd * 2.0));
  const double f = std::sqrt(2.0 * kPi);
  return (e / (sd * f)) * kCdfStep;
}

// Adds the terms j = first .. count - 1 to sum, in increasing j.
double addTerms(double sum, int first, int count, double mean, double sd) {
  for (int j = first; j < count; ++j) {
    sum = cdfTerm(j, mean, sd) + sum;
  }
  return sum;
}

}  // namespace

int cdfGridCount(double x) {
  const double steps = std::floor(x / kCdfStep);
  constexpr auto kLowest = std::numeric_limits<std::int32_t>::min();
  constexpr auto kHighest = std::numeric_limits<std::int32_t>::max();
  if (!(steps >= static_cast<double>(kLowest))) {
    return kLowest;
  }
  if (steps > static_cast<double>(kHighest)) {
    return kHighest;
  }
  return static_cast<int>(steps);
}

double normalCdf(double x, double mean, double sd) {
  return addTerms(0.0, kCdfLowerIndex, cdfGridCount(x), mean, sd);
}

void buildCdfTable(double mean, double sd, CdfTable& table) {
  table.mean = mean;
  table.sd = sd;
  double sum = 0.0;
  table.prefix[0] = sum;
  for (int k = 1; k < kCdfTableSize; ++k) {
    sum = cdfTerm(kCdfLowerIndex + k - 1, mean, sd) + sum;
    table.prefix[k] = sum;
  }
}

double tabulatedNormalCdf(const CdfTable& table, double x) {
  const int count = cdfGridCount(x);
  if (count <= kCdfLowerIndex) {
    return 0.0;
  }
  if (count <= kCdfTableUpperCount) {
    return table.prefix[count - kCdfLowerIndex];
  }
  return addTerms(table.prefix[kCdfTableSize - 1], kCdfTableUpperCount, count, table.mean,
                  table.sd);
}

}  // namespace optimal_tax
