// Distribution function of a normal variable, as a left Riemann sum.
//
//   F(x) = sum_{j = J0}^{floor(x / d) - 1} phi(j d) d,
//   phi(t) = exp(-(t - mean)^2 / (2 sd^2)) / (sd * sqrt(2 * 3.1415)),
//
// with grid step d and J0 = round(grid_start / d): the probability that a
// normal variable lies below x, ignoring everything below grid_start. F is a
// step function: it changes only where x / d crosses an integer. The terms are
// added in increasing j, each to the running sum. (The built-in economy sums
// from -2.0 in steps of 0.001.)
#pragma once

#include <vector>

#include "model/economy.hpp"

namespace optimal_tax {

// The value used for pi in the density: deliberately not full pi.
constexpr double kCdfPi = 3.1415;

// The distribution and the grid of its Riemann sum.
struct CdfGrid {
  double mean = 0.0;
  double sd = 0.39;
  double step = 0.001;
  int startIndex = -2000;  // J0
};

CdfGrid cdfGrid(const SkillOptions& skills);

// floor(x / d) as a 32-bit integer: the number of grid points below x.
// Values beyond the 32-bit range saturate; NaN gives the lowest value, so the
// sum is empty.
int cdfGridCount(double x, double step);

// The Riemann sum itself, summed afresh from the grid start on every call.
double normalCdf(double x, const CdfGrid& grid);

// The running sum of the Riemann sum, taken once in the same order:
// prefix[k] is the sum after the terms J0 .. J0 + k - 1, for grid counts up
// to upperCount = the mirror of the start about the mean, which covers every
// point the skill search visits several times over.
struct CdfTable {
  CdfGrid grid;
  int upperCount = 2000;
  std::vector<double> prefix;
};

void buildCdfTable(const CdfGrid& grid, CdfTable& table);

// The same number as normalCdf(x, table.grid), read from the prefix table;
// beyond its end the sum continues from the last entry, term by term.
double tabulatedNormalCdf(const CdfTable& table, double x);

}  // namespace optimal_tax
