// The normal quantile against a reference of sixty digits
// (normal_quantile_reference.py), over the probabilities band midpoints of
// up to a million types reach, and its symmetry between the two tails.
#include "distributions/normal_quantile.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace optimal_tax {
namespace {

TEST(NormalQuantile, MatchesTheSixtyDigitReferenceToTheLastDigits) {
  struct Case {
    double q;
    double z;
  };
  // Printed by tests/skills/normal_quantile_reference.py.
  const Case cases[] = {
      {5e-7, -4.8916384756985904},       {1e-6, -4.7534243088228990},
      {0.00005, -3.8905918864130940},    {0.0005, -3.2905267314918948},
      {0.005, -2.5758293035489008},      {0.01, -2.3263478740408411},
      {0.02425, -1.9729610513118848},    {0.025, -1.9599639845400542},
      {0.05, -1.6448536269514727},       {0.1, -1.2815515655446004},
      {0.15, -1.0364333894937896},       {0.2, -0.84162123357291417},
      {0.25, -0.67448975019608174},      {0.3, -0.52440051270804082},
      {0.35, -0.38532046640756768},      {0.4, -0.25334710313579974},
      {0.45, -0.12566134685507401},      {0.49, -0.025068908258711058},
      {0.4999, -0.00025066283008800749}, {0.5, 0.0},
  };
  for (const Case& c : cases) {
    const double z = normalQuantile(c.q);
    // Within four units in the last place of the reference (and exactly 0
    // at the median).
    const double ulp = c.z == 0.0 ? 1e-300 : std::fabs(std::nextafter(c.z, 0.0) - c.z);
    EXPECT_LE(std::fabs(z - c.z), 4.0 * ulp) << "q = " << c.q << ": " << z << " against " << c.z;
    // And the upper tail mirrors the lower one, up to what rounding 1 - q
    // to a double moves the quantile.
    const double density = std::exp(-0.5 * c.z * c.z) / std::sqrt(2.0 * M_PI);
    EXPECT_NEAR(normalQuantile(1.0 - c.q), -c.z, 2.3e-16 / density) << "1 - q for q = " << c.q;
  }
}

TEST(NormalQuantile, BandMidpointsMatchTheReferenceAtTheirExactFractions) {
  struct Case {
    int i;
    int types;
    double z;
  };
  const Case cases[] = {
      {1, 1000000, -4.8916384756985904},     {2, 3, 0.0},
      {250, 1000, -0.67606401889172299},     {499, 1000, -0.0037599512711459307},
      {500, 1001, -0.0025041267675621731},   {501, 1000, 0.0012533144654325545},
      {999999, 1000000, 4.6708198210476174},
  };
  for (const Case& c : cases) {
    const double z = bandMidpointQuantile(c.i, c.types);
    const double ulp = c.z == 0.0 ? 1e-300 : std::fabs(std::nextafter(c.z, 0.0) - c.z);
    EXPECT_LE(std::fabs(z - c.z), 4.0 * ulp) << c.i << " of " << c.types << ": " << z;
  }
}

TEST(NormalQuantile, RefusesProbabilitiesOutsideTheOpenInterval) {
  for (double q : {0.0, 1.0, -0.1, 1.5, std::nan("")}) {
    EXPECT_TRUE(std::isnan(normalQuantile(q))) << q;
  }
}

TEST(NormalQuantile, BandMidpointsAreSymmetricAndRise) {
  for (int types : {2, 3, 100, 1001, 1000000}) {
    double previous = -INFINITY;
    const int step = types > 5000 ? 997 : 1;
    for (int i = 1; i <= types; i += step) {
      const double z = bandMidpointQuantile(i, types);
      EXPECT_EQ(z, -bandMidpointQuantile(types + 1 - i, types)) << i << " of " << types;
      EXPECT_LT(previous, z) << i << " of " << types;
      previous = z;
    }
  }
  EXPECT_EQ(bandMidpointQuantile(51, 101), 0.0) << "the middle type of an odd count";
  EXPECT_NEAR(bandMidpointQuantile(1, 1000000), -4.8916384756985904, 4e-15);
}

}  // namespace
}  // namespace optimal_tax
