// Distribution function of a normal variable, as a left Riemann sum.
//
//   F(x) = sum_{j = -2000}^{floor(x / 0.001) - 1} phi(j * 0.001) * 0.001,
//   phi(t) = exp(-(t - mean)^2 / (2 sd^2)) / (sd * sqrt(2 * 3.1415)),
//
// the probability that a normal variable lies below x, ignoring everything
// below -2.0. F is a step function: it changes only where x / 0.001 crosses an
// integer. The terms are added in increasing j, each to the running sum.
#pragma once

#include <array>

#include "model/constants.hpp"

namespace optimal_tax {

// floor(x / 0.001) as a 32-bit integer: the number of grid points below x.
// Values beyond the 32-bit range saturate; NaN gives the lowest value, so the
// sum is empty.
int cdfGridCount(double x);

// The Riemann sum itself, summed afresh from -2.0 on every call.
double normalCdf(double x, double mean, double sd);

// Highest grid count the prefix table holds: x up to 2.0 covers every
// log-skill the skill search visits several times over.
constexpr int kCdfTableUpperCount = 2000;
constexpr int kCdfTableSize = kCdfTableUpperCount - kCdfLowerIndex + 1;

// The running sum of the Riemann sum, taken once in the same order:
// prefix[k] is the sum after the terms j = -2000 .. (-2000 + k - 1).
struct CdfTable {
  double mean = 0.0;
  double sd = 1.0;
  std::array<double, kCdfTableSize> prefix{};
};

void buildCdfTable(double mean, double sd, CdfTable& table);

// The same number as normalCdf(x, table.mean, table.sd), read from the prefix
// table; beyond its end the sum continues from the last entry, term by term.
double tabulatedNormalCdf(const CdfTable& table, double x);

}  // namespace optimal_tax
