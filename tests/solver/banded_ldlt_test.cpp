// The banded LDL^T factorisation and the bordered system built on it,
// against dense Gaussian elimination of the same matrices: positive
// definite and quasi-definite bands, one and two border columns, an
// indefinite Schur complement, and a singular band refused.
#include "solver/banded_ldlt.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "solver/bordered_band_system.hpp"

namespace optimal_tax {
namespace {

using Dense = std::vector<std::vector<double>>;

// Solves A x = b by Gaussian elimination with partial pivoting.
std::vector<double> denseSolve(Dense a, std::vector<double> b) {
  const std::size_t n = b.size();
  for (std::size_t col = 0; col < n; ++col) {
    std::size_t pivot = col;
    for (std::size_t row = col + 1; row < n; ++row) {
      if (std::fabs(a[row][col]) > std::fabs(a[pivot][col])) {
        pivot = row;
      }
    }
    std::swap(a[col], a[pivot]);
    std::swap(b[col], b[pivot]);
    for (std::size_t row = col + 1; row < n; ++row) {
      const double factor = a[row][col] / a[col][col];
      for (std::size_t k = col; k < n; ++k) {
        a[row][k] -= factor * a[col][k];
      }
      b[row] -= factor * b[col];
    }
  }
  std::vector<double> x(n, 0.0);
  for (std::size_t row = n; row-- > 0;) {
    double sum = b[row];
    for (std::size_t k = row + 1; k < n; ++k) {
      sum -= a[row][k] * x[k];
    }
    x[row] = sum / a[row][row];
  }
  return x;
}

// A random symmetric band: diagonal entries of the given signs (by index,
// a quasi-definite pattern when they alternate in blocks) made dominant.
SymmetricBandMatrix randomBand(int n, int p, std::mt19937& rng, bool quasiDefinite) {
  std::uniform_real_distribution<double> entry(-1.0, 1.0);
  SymmetricBandMatrix band(n, p);
  for (int i = 0; i < n; ++i) {
    for (int j = std::max(0, i - p); j < i; ++j) {
      band.lower(i, j) = entry(rng);
    }
  }
  for (int i = 0; i < n; ++i) {
    const double sign = quasiDefinite && i % 3 == 2 ? -1.0 : 1.0;
    band.lower(i, i) = sign * (2.0 * p + 1.0 + std::fabs(entry(rng)));
  }
  return band;
}

Dense denseOf(const SymmetricBandMatrix& band) {
  const int n = band.size();
  Dense a(n, std::vector<double>(n, 0.0));
  for (int i = 0; i < n; ++i) {
    for (int j = std::max(0, i - band.halfBandwidth()); j <= i; ++j) {
      a[i][j] = a[j][i] = band.lower(i, j);
    }
  }
  return a;
}

// Random bands, positive definite and quasi-definite, of each
// half-bandwidth and size, each with a right-hand side.
struct RandomSystem {
  SymmetricBandMatrix band;
  std::vector<double> b;
  bool quasiDefinite;
};

std::vector<RandomSystem> randomSystems(unsigned seed, const std::vector<int>& halfBandwidths,
                                        const std::vector<int>& sizes) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> entry(-1.0, 1.0);
  std::vector<RandomSystem> systems;
  for (const bool quasiDefinite : {false, true}) {
    for (const int p : halfBandwidths) {
      for (const int n : sizes) {
        SymmetricBandMatrix band = randomBand(n, p, rng, quasiDefinite);
        std::vector<double> b(n);
        for (double& value : b) {
          value = entry(rng);
        }
        systems.push_back({std::move(band), std::move(b), quasiDefinite});
      }
    }
  }
  return systems;
}

TEST(BandedLdlt, SolvesPositiveDefiniteAndQuasiDefiniteBandsLikeDenseElimination) {
  for (const RandomSystem& system : randomSystems(7, {0, 1, 2, 6}, {1, 2, 7, 40})) {
    const int n = system.band.size();
    const int p = system.band.halfBandwidth();
    BandedLdlt factor;
    ASSERT_TRUE(factor.factorise(system.band));
    std::vector<double> x = system.b;
    factor.solve(x);
    const std::vector<double> expected = denseSolve(denseOf(system.band), system.b);
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(x[i], expected[i], 1e-12) << "p " << p << " n " << n << " i " << i;
    }
    // The pivots carry the inertia: negative exactly where the
    // quasi-definite pattern puts its negative block.
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(factor.pivots()[i] < 0.0, system.quasiDefinite && i % 3 == 2) << i;
    }
  }
}

// The formula's sums, row by row and k rising, as the header states them:
// d_j and (l_ij d_j) for every entry, and the solve's substitutions in the
// order of their indices. The factorisation must give these very bits,
// however it arranges its work: the relaxation's answers rest on them.
struct FormulaFactors {
  std::vector<std::vector<double>> l;  // l[i][j], j < i
  std::vector<double> d;
};

FormulaFactors formulaFactors(const SymmetricBandMatrix& a) {
  const int n = a.size();
  const int p = a.halfBandwidth();
  FormulaFactors f{std::vector<std::vector<double>>(n, std::vector<double>(n, 0.0)),
                   std::vector<double>(n, 0.0)};
  std::vector<std::vector<double>> scaled(n, std::vector<double>(n, 0.0));  // l_ij d_j
  for (int i = 0; i < n; ++i) {
    for (int j = std::max(0, i - p); j < i; ++j) {
      double sum = a.lower(i, j);
      for (int k = std::max(0, i - p); k < j; ++k) {
        sum -= scaled[i][k] * f.l[j][k];
      }
      scaled[i][j] = sum;
      f.l[i][j] = sum / f.d[j];
    }
    double pivot = a.lower(i, i);
    for (int j = std::max(0, i - p); j < i; ++j) {
      pivot -= scaled[i][j] * f.l[i][j];
    }
    f.d[i] = pivot;
  }
  return f;
}

std::vector<double> formulaSolve(const FormulaFactors& f, int p, std::vector<double> v) {
  const int n = static_cast<int>(v.size());
  for (int i = 0; i < n; ++i) {
    for (int j = std::max(0, i - p); j < i; ++j) {
      v[i] -= f.l[i][j] * v[j];
    }
  }
  for (int i = 0; i < n; ++i) {
    v[i] /= f.d[i];
  }
  for (int i = n - 1; i >= 0; --i) {
    for (int k = i + 1; k <= std::min(n - 1, i + p); ++k) {
      v[i] -= f.l[k][i] * v[k];
    }
  }
  return v;
}

TEST(BandedLdlt, GivesTheBitsOfTheFormulaSummedInItsOrder) {
  for (const RandomSystem& system : randomSystems(11, {0, 1, 3, 15}, {1, 5, 60})) {
    const int n = system.band.size();
    const int p = system.band.halfBandwidth();
    BandedLdlt factor;
    ASSERT_TRUE(factor.factorise(system.band));
    const FormulaFactors formula = formulaFactors(system.band);
    std::vector<double> x = system.b;
    factor.solve(x);
    const std::vector<double> expected = formulaSolve(formula, p, system.b);
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(factor.pivots()[i], formula.d[i]) << "p " << p << " n " << n << " i " << i;
      EXPECT_EQ(x[i], expected[i]) << "p " << p << " n " << n << " i " << i;
    }
  }
}

TEST(BandedLdlt, RefusesASingularBand) {
  SymmetricBandMatrix band(3, 1);
  band.lower(0, 0) = 1.0;
  band.lower(1, 0) = 1.0;
  band.lower(1, 1) = 1.0;  // rows 0 and 1 equal: the second pivot is zero
  band.lower(2, 2) = 1.0;
  BandedLdlt factor;
  EXPECT_FALSE(factor.factorise(band));
}

TEST(BorderedBandSystem, SolvesTheWholeMatrixLikeDenseElimination) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> entry(-1.0, 1.0);
  for (const int k : {1, 2}) {
    const int n = 25;
    BorderedBandSystem system(n, 2, k);
    system.band() = randomBand(n, 2, rng, false);
    for (int a = 0; a < k; ++a) {
      for (double& value : system.border(a)) {
        value = entry(rng);
      }
    }
    // An indefinite corner, like the budget's -1/D beside the epigraph's
    // positive one.
    system.corner(0, 0) = -0.5;
    if (k == 2) {
      system.corner(1, 1) = 3.0;
      system.corner(0, 1) = system.corner(1, 0) = 0.25;
    }
    Dense whole(n + k, std::vector<double>(n + k, 0.0));
    const Dense band = denseOf(system.band());
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        whole[i][j] = band[i][j];
      }
      for (int a = 0; a < k; ++a) {
        whole[i][n + a] = whole[n + a][i] = system.border(a)[i];
      }
    }
    for (int a = 0; a < k; ++a) {
      for (int b = 0; b < k; ++b) {
        whole[n + a][n + b] = system.corner(a, b);
      }
    }
    std::vector<double> rhs(n + k);
    for (double& value : rhs) {
      value = entry(rng);
    }
    ASSERT_TRUE(system.factorise());
    std::vector<double> u(rhs.begin(), rhs.begin() + n);
    std::vector<double> v(rhs.begin() + n, rhs.end());
    system.solve(u, v);
    const std::vector<double> expected = denseSolve(whole, rhs);
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(u[i], expected[i], 1e-12) << "k " << k << " i " << i;
    }
    for (int a = 0; a < k; ++a) {
      EXPECT_NEAR(v[a], expected[n + a], 1e-12) << "k " << k << " border " << a;
    }
    // multiply() gives the right-hand side back.
    std::vector<double> r;
    std::vector<double> q;
    system.multiply(u, v, r, q);
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(r[i], rhs[i], 1e-12);
    }
    for (int a = 0; a < k; ++a) {
      EXPECT_NEAR(q[a], rhs[n + a], 1e-12);
    }
  }
}

}  // namespace
}  // namespace optimal_tax
