// The threshold-pivoting factorisation of symmetric indefinite bands,
// against dense elimination and Jacobi's eigenvalue count of the same
// matrices: bands with zero and tiny diagonal entries that the
// factorisation in the band's order cannot take or takes wrongly, a case
// worked by hand, and a singular band refused.
#include "solver/frontal_ldlt.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "solver/banded_ldlt.hpp"
#include "solver/bordered_band_system.hpp"
#include "solver/symmetric_inertia.hpp"

namespace optimal_tax {
namespace {

std::vector<double> rowMajorOf(const SymmetricBandMatrix& band) {
  const int n = band.size();
  std::vector<double> a(static_cast<std::size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i) {
    for (int j = std::max(0, i - band.halfBandwidth()); j <= i; ++j) {
      a[i * n + j] = a[j * n + i] = band.lower(i, j);
    }
  }
  return a;
}

// |A x - b| against |A| |x| + |b|, entry by entry: small for a backward
// stable solve however ill-conditioned A is.
double relativeResidual(const SymmetricBandMatrix& band, const std::vector<double>& x,
                        const std::vector<double>& b) {
  const int n = band.size();
  const std::vector<double> a = rowMajorOf(band);
  double worst = 0.0;
  for (int i = 0; i < n; ++i) {
    double sum = -b[i];
    double scale = std::fabs(b[i]);
    for (int j = 0; j < n; ++j) {
      sum += a[i * n + j] * x[j];
      scale += std::fabs(a[i * n + j] * x[j]);
    }
    worst = std::max(worst, std::fabs(sum) / scale);
  }
  return worst;
}

struct IndefiniteBandCase {
  const char* name;
  int size;
  int halfBandwidth;
  // The diagonal's entries: 0 zero, 1 tiny (1e-14), 2 of order one with
  // either sign, drawn at random in these proportions.
  double zeroShare;
  double tinyShare;
};

// Random symmetric bands with entries of order one off the diagonal and
// zero, tiny or ordinary entries on it: most have no factors in the band's
// order, or factors with huge multipliers.
SymmetricBandMatrix randomIndefiniteBand(const IndefiniteBandCase& c, std::mt19937& rng) {
  std::uniform_real_distribution<double> entry(-1.0, 1.0);
  std::uniform_real_distribution<double> share(0.0, 1.0);
  SymmetricBandMatrix band(c.size, c.halfBandwidth);
  for (int i = 0; i < c.size; ++i) {
    for (int j = std::max(0, i - c.halfBandwidth); j < i; ++j) {
      band.lower(i, j) = entry(rng);
    }
    const double draw = share(rng);
    band.lower(i, i) = draw < c.zeroShare                 ? 0.0
                       : draw < c.zeroShare + c.tinyShare ? 1e-14 * entry(rng)
                                                          : 3.0 * entry(rng);
  }
  return band;
}

TEST(FrontalLdlt, SolvesIndefiniteBandsStablyWithTheirInertia) {
  const IndefiniteBandCase cases[] = {
      {"tridiagonal, zero diagonal", 40, 1, 1.0, 0.0},
      {"half-bandwidth 3, half zero", 60, 3, 0.5, 0.0},
      {"half-bandwidth 6, tiny pivots", 80, 6, 0.0, 0.6},
      {"half-bandwidth 2, mixed", 70, 2, 0.3, 0.3},
      {"dense within a 12-wide band", 50, 12, 0.2, 0.2},
  };
  std::mt19937 rng(20261216);
  for (const IndefiniteBandCase& c : cases) {
    for (double threshold : {0.01, 0.1, 0.5}) {
      for (int trial = 0; trial < 5; ++trial) {
        SCOPED_TRACE(::testing::Message() << c.name << ", u = " << threshold << ", #" << trial);
        const SymmetricBandMatrix band = randomIndefiniteBand(c, rng);
        const int expected = negativeEigenvalueCount(rowMajorOf(band), c.size);
        FrontalLdlt factor;
        ASSERT_TRUE(factor.factorise(band, threshold));
        EXPECT_EQ(factor.negativeEigenvalues(), expected);
        std::uniform_real_distribution<double> entry(-1.0, 1.0);
        std::vector<double> b(static_cast<std::size_t>(c.size));
        for (double& value : b) {
          value = entry(rng);
        }
        std::vector<double> x = b;
        factor.solve(x);
        EXPECT_LT(relativeResidual(band, x, b), 1e-12);
      }
    }
  }
}

// [d 1; 1 1] with d = 1e-20: x = (1, 1) solves it for b = (1, 2) to 1e-20.
// In the band's order the pivot d leaves 1 - 1e20 = -1e20, and the first
// unknown comes out 0; a 2 x 2 pivot gets both.
TEST(FrontalLdlt, ATinyPivotTheBandsOrderTakesIsPairedWithItsPartner) {
  SymmetricBandMatrix band(2, 1);
  band.lower(0, 0) = 1e-20;
  band.lower(1, 0) = 1.0;
  band.lower(1, 1) = 1.0;
  BandedLdlt plain;
  ASSERT_TRUE(plain.factorise(band));
  std::vector<double> unpivoted = {1.0, 2.0};
  plain.solve(unpivoted);
  EXPECT_EQ(unpivoted[0], 0.0);  // the fault being mended
  EXPECT_GT(plain.largestMultiplier(), 1e19);

  FrontalLdlt pivoted;
  ASSERT_TRUE(pivoted.factorise(band, 0.01));
  std::vector<double> x = {1.0, 2.0};
  pivoted.solve(x);
  EXPECT_NEAR(x[0], 1.0, 1e-15);
  EXPECT_NEAR(x[1], 1.0, 1e-15);
  EXPECT_EQ(pivoted.twoByTwoPivots(), 1);
  EXPECT_EQ(pivoted.negativeEigenvalues(), 1);  // det = 1e-20 - 1 < 0
}

// Where every pivot in the band's order passes, the pivots are taken in
// that order, one by one, none waiting: the same factors, up to rounding.
TEST(FrontalLdlt, ADiagonallyDominantBandIsFactorisedInItsOwnOrder) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> entry(-1.0, 1.0);
  SymmetricBandMatrix band(200, 5);
  for (int i = 0; i < 200; ++i) {
    for (int j = std::max(0, i - 5); j < i; ++j) {
      band.lower(i, j) = entry(rng);
    }
    band.lower(i, i) = (i % 4 == 3 ? -1.0 : 1.0) * (11.0 + entry(rng));
  }
  FrontalLdlt pivoted;
  ASSERT_TRUE(pivoted.factorise(band, 0.1));
  EXPECT_EQ(pivoted.twoByTwoPivots(), 0);
  EXPECT_EQ(pivoted.delayedPivots(), 0);
  EXPECT_EQ(pivoted.negativeEigenvalues(), 50);
  BandedLdlt plain;
  ASSERT_TRUE(plain.factorise(band));
  std::vector<double> b(200);
  for (double& value : b) {
    value = entry(rng);
  }
  std::vector<double> x = b;
  std::vector<double> y = b;
  pivoted.solve(x);
  plain.solve(y);
  for (int i = 0; i < 200; ++i) {
    EXPECT_NEAR(x[i], y[i], 1e-14 * (1.0 + std::fabs(y[i])));
  }
}

TEST(FrontalLdlt, ASingularBandIsRefused) {
  // Rows 2 and 3 equal: rank 3 of 4.
  SymmetricBandMatrix band(4, 2);
  band.lower(0, 0) = 1.0;
  band.lower(1, 0) = 2.0;
  band.lower(1, 1) = 0.0;
  band.lower(2, 1) = 1.0;
  band.lower(2, 2) = 1.0;
  band.lower(3, 1) = 1.0;
  band.lower(3, 2) = 1.0;
  band.lower(3, 3) = 1.0;
  FrontalLdlt factor;
  EXPECT_FALSE(factor.factorise(band, 0.1));
}

// The bordered system falls back on pivoting only where the band's own
// order fails the threshold, and not at all without one.
TEST(FrontalLdlt, TheBorderedSystemPivotsWhereTheBandsOrderFailsTheThreshold) {
  BorderedBandSystem system(3, 1, 1);
  system.band().lower(0, 0) = 0.0;  // no pivot in the band's order
  system.band().lower(1, 0) = 1.0;
  system.band().lower(1, 1) = 2.0;
  system.band().lower(2, 1) = 1.0;
  system.band().lower(2, 2) = 4.0;
  system.border(0) = {1.0, 0.0, 1.0};
  system.corner(0, 0) = -1.0;
  EXPECT_FALSE(system.factorise());
  ASSERT_TRUE(system.factorise(1e-8));
  EXPECT_TRUE(system.pivoted());
  std::vector<double> dense = {0, 1, 0, 1, 1, 2, 1, 0, 0, 1, 4, 1, 1, 0, 1, -1};
  EXPECT_EQ(system.negativeEigenvalues(), negativeEigenvalueCount(dense, 4));
  std::vector<double> u = {1.0, 2.0, 3.0};
  std::vector<double> v = {4.0};
  const std::vector<double> u0 = u;
  const std::vector<double> v0 = v;
  system.solve(u, v);
  std::vector<double> r;
  std::vector<double> q;
  system.multiply(u, v, r, q);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(r[i], u0[i], 1e-14);
  }
  EXPECT_NEAR(q[0], v0[0], 1e-14);

  system.band().lower(0, 0) = 3.0;  // now the band's order passes
  ASSERT_TRUE(system.factorise(1e-8));
  EXPECT_FALSE(system.pivoted());
}

}  // namespace
}  // namespace optimal_tax
