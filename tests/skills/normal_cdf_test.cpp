#include "skills/normal_cdf.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace optimal_tax {
namespace {

constexpr double kMean = kLogSkillMean;
constexpr double kSd = kLogSkillSd;

// The density of N(0, 0.39^2) at -2.0 (with pi taken as 3.1415) times the
// grid width: the single term the sum holds just above -2.0 + 0.001.
double firstTerm() {
  const double e = std::exp(-(4.0) / (kSd * kSd * 2.0));
  return (e / (kSd * std::sqrt(2.0 * 3.1415))) * 0.001;
}

TEST(NormalCdf, IgnoresEverythingBelowMinusTwo) {
  const double belowCutOff[] = {-100.0, -2.5, -2.0, -1.9995, std::nextafter(-1.999, -2.0)};
  for (double x : belowCutOff) {
    EXPECT_EQ(normalCdf(x, kMean, kSd), 0.0) << "x = " << x;
  }
  EXPECT_EQ(cdfGridCount(-1.999), -1999);
  EXPECT_EQ(normalCdf(-1.999, kMean, kSd), firstTerm()) << "one term, j = -2000";
}

TEST(NormalCdf, IsAStepFunctionOfTheGrid) {
  // Within one grid interval [k 0.001, (k + 1) 0.001) the value is constant;
  // it rises at the next grid point.
  for (int k : {-1500, -7, 0, 123, 999}) {
    const double inside = normalCdf((k + 0.25) * 0.001, kMean, kSd);
    EXPECT_EQ(normalCdf((k + 0.75) * 0.001, kMean, kSd), inside) << "k = " << k;
    EXPECT_LT(inside, normalCdf((k + 1.25) * 0.001, kMean, kSd)) << "k = " << k;
  }
}

TEST(NormalCdf, IsJustBelowOneHalfAtTheMean) {
  // j = -2000..-1: the left sum of a decreasing-from-the-mean density misses
  // the mass below -2 (tiny) and under-weights the slope up to the mean.
  const double half = normalCdf(0.0, kMean, kSd);
  EXPECT_LT(half, 0.5);
  EXPECT_GT(half, 0.49);
}

TEST(NormalCdf, SaturatesTheGridCountInsteadOfOverflowing) {
  EXPECT_EQ(cdfGridCount(-1e300), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(cdfGridCount(1e300), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(cdfGridCount(std::nan("")), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(normalCdf(std::nan(""), kMean, kSd), 0.0);
}

TEST(TabulatedNormalCdf, MatchesTheRiemannSumBitForBit) {
  CdfTable table;
  buildCdfTable(kMean, kSd, table);
  // A sweep across the cut-off, the table and past its end (where the sum
  // continues term by term), on and between grid points.
  for (double x = -2.2; x < 2.6; x += 0.0137) {
    EXPECT_EQ(tabulatedNormalCdf(table, x), normalCdf(x, kMean, kSd)) << "x = " << x;
  }
  for (double x : {-1.999, 0.0, 1.999, 2.0, 2.001, 3.5}) {
    EXPECT_EQ(tabulatedNormalCdf(table, x), normalCdf(x, kMean, kSd)) << "x = " << x;
  }
}

TEST(TabulatedNormalCdf, HonoursTheTablesOwnParameters) {
  CdfTable table;
  buildCdfTable(0.2, 0.5, table);
  for (double x : {-0.5, 0.1, 1.7, 2.4}) {
    EXPECT_EQ(tabulatedNormalCdf(table, x), normalCdf(x, 0.2, 0.5)) << "x = " << x;
  }
}

}  // namespace
}  // namespace optimal_tax
