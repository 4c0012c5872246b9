/*
 * Builds the k-th Halton point one coordinate at a time, each the radical inverse of k in that
 * coordinate's prime base.
 */
#include "schedule/halton_points.hpp"

#include <array>

namespace optimal_tax {

namespace {

constexpr std::array<int, kHaltonDimensions> kPrimes = {2,  3,  5,  7,  11, 13, 17, 19,
                                                        23, 29, 31, 37, 41, 43, 47, 53};

double radicalInverse(int k, int base) {
  double inverse = 0.0;
  double digit = 1.0 / base;
  // Adds k's base digits lowest first, each scaled one place further below the point: k = 6 in
  // base 2 gives 0.25 + 0.125 = 0.375.
  while (k > 0) {
    inverse += digit * (k % base);
    k /= base;
    digit /= base;
  }
  return inverse;
}

}  // namespace

std::vector<double> haltonPoint(int k, int d) {
  std::vector<double> point(static_cast<std::size_t>(d));
  for (int j = 0; j < d; ++j) {
    // d above kHaltonDimensions would read past kPrimes.
    point[static_cast<std::size_t>(j)] = radicalInverse(k, kPrimes[static_cast<std::size_t>(j)]);
  }
  return point;
}

}  // namespace optimal_tax
