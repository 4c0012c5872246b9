#include "skills/normal_cdf.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace optimal_tax {

namespace {

// One term of the Riemann sum: the density at grid point j times the width.
// The square of sd and the root of 2 pi are taken by multiplication and sqrt,
// which IEEE arithmetic rounds exactly on every platform.
double cdfTerm(int j, const CdfGrid& grid) {
  const double xj = static_cast<double>(j) * grid.step;
  const double deviation = xj - grid.mean;
  const double d = deviation * deviation;
  const double e = std::exp(-d / (grid.sd * grid.sd * 2.0));
  const double f = std::sqrt(2.0 * kCdfPi);
  return (e / (grid.sd * f)) * grid.step;
}

// Adds the terms j = first .. count - 1 to sum, in increasing j. Above the
// mean the terms only shrink: once one is exactly zero (the density has
// underflowed) every later one is zero too and adds nothing, so the loop
// stops there, with the same sum, however far out x lies.
double addTerms(double sum, int first, int count, const CdfGrid& grid) {
  for (int j = first; j < count; ++j) {
    const double term = cdfTerm(j, grid);
    if (term == 0.0 && static_cast<double>(j) * grid.step > grid.mean) {
      break;
    }
    sum = term + sum;
  }
  return sum;
}

}  // namespace

CdfGrid cdfGrid(const SkillOptions& skills) {
  return CdfGrid{skills.logMean, skills.logSd, skills.gridStep,
                 static_cast<int>(std::lround(skills.gridStart / skills.gridStep))};
}

int cdfGridCount(double x, double step) {
  const double steps = std::floor(x / step);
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

double normalCdf(double x, const CdfGrid& grid) {
  return addTerms(0.0, grid.startIndex, cdfGridCount(x, grid.step), grid);
}

void buildCdfTable(const CdfGrid& grid, CdfTable& table) {
  table.grid = grid;
  const long meanIndex = std::lround(grid.mean / grid.step);
  table.upperCount = static_cast<int>(2 * meanIndex - grid.startIndex);
  if (table.upperCount <= grid.startIndex) {
    table.upperCount = grid.startIndex + 1;
  }
  table.prefix.resize(static_cast<std::size_t>(table.upperCount - grid.startIndex) + 1);
  double sum = 0.0;
  table.prefix[0] = sum;
  for (std::size_t k = 1; k < table.prefix.size(); ++k) {
    sum = cdfTerm(grid.startIndex + static_cast<int>(k) - 1, grid) + sum;
    table.prefix[k] = sum;
  }
}

double tabulatedNormalCdf(const CdfTable& table, double x) {
  const int count = cdfGridCount(x, table.grid.step);
  if (count <= table.grid.startIndex) {
    return 0.0;
  }
  if (count <= table.upperCount) {
    return table.prefix[static_cast<std::size_t>(count - table.grid.startIndex)];
  }
  return addTerms(table.prefix.back(), table.upperCount, count, table.grid);
}

}  // namespace optimal_tax
