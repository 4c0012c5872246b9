#include "skills/normal_cdf.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace optimal_tax {
namespace {

constexpr double kSd = 0.39;
const CdfGrid kBuiltIn = cdfGrid(SkillOptions{});  // N(0, 0.39^2) from -2.0 in steps of 0.001

// The density of N(0, 0.39^2) at -2.0 (with pi taken as 3.1415) times the
// grid width: the single term the sum holds just above -2.0 + 0.001.
double firstTerm() {
  const double e = std::exp(-(4.0) / (kSd * kSd * 2.0));
  return (e / (kSd * std::sqrt(2.0 * 3.1415))) * 0.001;
}

TEST(NormalCdf, IgnoresEverythingBelowMinusTwo) {
  const double belowCutOff[] = {-100.0, -2.5, -2.0, -1.9995, std::nextafter(-1.999, -2.0)};
  for (double x : belowCutOff) {
    EXPECT_EQ(normalCdf(x, kBuiltIn), 0.0) << "x = " << x;
  }
  EXPECT_EQ(cdfGridCount(-1.999, 0.001), -1999);
  EXPECT_EQ(normalCdf(-1.999, kBuiltIn), firstTerm()) << "one term, j = -2000";
}

TEST(NormalCdf, IsAStepFunctionOfTheGrid) {
  // Within one grid interval [k 0.001, (k + 1) 0.001) the value is constant;
  // it rises at the next grid point.
  for (int k : {-1500, -7, 0, 123, 999}) {
    const double inside = normalCdf((k + 0.25) * 0.001, kBuiltIn);
    EXPECT_EQ(normalCdf((k + 0.75) * 0.001, kBuiltIn), inside) << "k = " << k;
    EXPECT_LT(inside, normalCdf((k + 1.25) * 0.001, kBuiltIn)) << "k = " << k;
  }
}

TEST(NormalCdf, IsJustBelowOneHalfAtTheMean) {
  // j = -2000..-1: the left sum of a decreasing-from-the-mean density misses
  // the mass below -2 (tiny) and under-weights the slope up to the mean.
  const double half = normalCdf(0.0, kBuiltIn);
  EXPECT_LT(half, 0.5);
  EXPECT_GT(half, 0.49);
}

TEST(NormalCdf, SaturatesTheGridCountInsteadOfOverflowing) {
  EXPECT_EQ(cdfGridCount(-1e300, 0.001), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(cdfGridCount(1e300, 0.001), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(cdfGridCount(std::nan(""), 0.001), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(normalCdf(std::nan(""), kBuiltIn), 0.0);
}

TEST(TabulatedNormalCdf, MatchesTheRiemannSumBitForBit) {
  CdfTable table;
  buildCdfTable(kBuiltIn, table);
  EXPECT_EQ(kBuiltIn.startIndex, -2000);
  EXPECT_EQ(table.upperCount, 2000) << "the mirror of the start about the mean";
  // A sweep across the cut-off, the table and past its end (where the sum
  // continues term by term), on and between grid points.
  for (double x = -2.2; x < 2.6; x += 0.0137) {
    EXPECT_EQ(tabulatedNormalCdf(table, x), normalCdf(x, kBuiltIn)) << "x = " << x;
  }
  for (double x : {-1.999, 0.0, 1.999, 2.0, 2.001, 3.5}) {
    EXPECT_EQ(tabulatedNormalCdf(table, x), normalCdf(x, kBuiltIn)) << "x = " << x;
  }
}

TEST(TabulatedNormalCdf, HonoursTheGridsOwnParameters) {
  struct Case {
    const char* why;
    CdfGrid grid;
    std::vector<double> points;
  };
  const Case cases[] = {
      {"another mean and spread", CdfGrid{0.2, 0.5, 0.001, -2000}, {-0.5, 0.1, 1.7, 2.4, 4.0}},
      {"a coarser grid from -3", CdfGrid{0.0, 0.8, 0.01, -300}, {-3.5, -2.0, 0.0, 2.9, 3.01, 6.0}},
      {"a mean above the start's mirror", CdfGrid{1.5, 0.3, 0.001, 0}, {-0.1, 0.5, 1.5, 3.2}},
  };
  for (const Case& c : cases) {
    CdfTable table;
    buildCdfTable(c.grid, table);
    for (double x : c.points) {
      EXPECT_EQ(tabulatedNormalCdf(table, x), normalCdf(x, c.grid)) << c.why << ", x = " << x;
    }
  }
}

TEST(NormalCdf, FarAboveTheMeanStopsAddingOnceTheTermsVanish) {
  // Terms beyond about 38 standard deviations underflow to zero; a point a
  // million steps out gives the same sum as one just past the underflow, at
  // once.
  const CdfGrid grid{0.0, 0.39, 0.001, -2000};
  EXPECT_EQ(normalCdf(1000.0, grid), normalCdf(20.0, grid));
  EXPECT_GT(normalCdf(1000.0, grid), 0.999);
}

}  // namespace
}  // namespace optimal_tax
