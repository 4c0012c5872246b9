// The band solver of interior-point Newton systems, held to a dense
// elimination with partial pivoting and to the inertia such systems have,
// on systems laid out as the general solver lays them out: variables, then
// the inequalities' slacks, then the multipliers, with a chain of rows
// between neighbouring types, one dense equality row and, where asked, one
// variable coupled to every type.
#include "solver/kkt_band_solver.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "solver/symmetric_inertia.hpp"

namespace optimal_tax {
namespace {

// A symmetric matrix as triplets (lower triangle, row >= column) and as a
// dense square for the reference solve.
struct Triplets {
  int size = 0;
  std::vector<int> rows;
  std::vector<int> columns;
  std::vector<double> values;

  void add(int i, int j, double value) {
    rows.push_back(std::max(i, j));
    columns.push_back(std::min(i, j));
    values.push_back(value);
  }
  std::vector<double> dense() const {
    std::vector<double> a(static_cast<std::size_t>(size * size), 0.0);
    for (std::size_t k = 0; k < rows.size(); ++k) {
      a[rows[k] * size + columns[k]] += values[k];
      if (rows[k] != columns[k]) {
        a[columns[k] * size + rows[k]] += values[k];
      }
    }
    return a;
  }
};

struct KktShape {
  int types = 40;
  bool sharedVariable = false;      // a transfer coupled to every type
  double curvature = 1.0;           // the Hessian's diagonal scale; below 0, indefinite
  double constraintDiagonal = 0.0;  // -delta_c on the multipliers' diagonal
};

// Each type has two variables; rows i = 1..T-1 couple types i-1 and i
// (an inequality, with its slack), and one equality row touches every
// variable.
Triplets kktSystem(const KktShape& shape, unsigned seed, int& constraints) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> uniform(0.5, 1.5);
  const int t = shape.types;
  const int variables = 2 * t + (shape.sharedVariable ? 1 : 0);
  const int inequalities = t - 1;
  const int slacks = inequalities;
  const int equality = variables + slacks;  // the multiplier of the dense row
  const int firstInequality = equality + 1;
  Triplets m;
  m.size = firstInequality + inequalities;
  constraints = 1 + inequalities;
  for (int i = 0; i < t; ++i) {
    const int c = 2 * i;
    const int z = 2 * i + 1;
    m.add(c, c, shape.curvature * uniform(random) + 0.1);
    m.add(z, z, uniform(random) + 0.1);
    m.add(z, c, 0.3 * uniform(random));
    m.add(equality, c, -uniform(random));
    m.add(equality, z, uniform(random));
    if (shape.sharedVariable) {
      m.add(2 * t, c, 0.2 * uniform(random));
      m.add(equality, 2 * t, -0.1);
    }
  }
  if (shape.sharedVariable) {
    m.add(2 * t, 2 * t, 0.5 * t);  // above its couplings' sum: the Hessian stays definite
  }
  for (int k = 0; k < inequalities; ++k) {
    const int row = firstInequality + k;
    const int slack = variables + k;
    m.add(row, 2 * k, -uniform(random));
    m.add(row, 2 * k + 1, uniform(random));
    m.add(row, 2 * (k + 1), uniform(random));
    m.add(row, 2 * (k + 1) + 1, -uniform(random));
    m.add(row, slack, -1.0);
    m.add(slack, slack, uniform(random));
    m.add(row, row, shape.constraintDiagonal);
  }
  m.add(equality, equality, shape.constraintDiagonal);
  return m;
}

// Gaussian elimination with partial pivoting on the dense matrix.
std::vector<double> denseSolve(std::vector<double> a, std::vector<double> b, int n) {
  for (int col = 0; col < n; ++col) {
    int pivot = col;
    for (int row = col + 1; row < n; ++row) {
      if (std::fabs(a[row * n + col]) > std::fabs(a[pivot * n + col])) {
        pivot = row;
      }
    }
    for (int j = 0; j < n; ++j) {
      std::swap(a[col * n + j], a[pivot * n + j]);
    }
    std::swap(b[col], b[pivot]);
    for (int row = col + 1; row < n; ++row) {
      const double factor = a[row * n + col] / a[col * n + col];
      for (int j = col; j < n; ++j) {
        a[row * n + j] -= factor * a[col * n + j];
      }
      b[row] -= factor * b[col];
    }
  }
  for (int row = n - 1; row >= 0; --row) {
    for (int j = row + 1; j < n; ++j) {
      b[row] -= a[row * n + j] * b[j];
    }
    b[row] /= a[row * n + row];
  }
  return b;
}

TEST(SymmetricInertia, CountsTheNegativeEigenvaluesOfARotatedDiagonal) {
  // Q diag(3, -2, 0.5, -1e-6) Q^T with Q a product of two rotations.
  const double d[4] = {3.0, -2.0, 0.5, -1e-6};
  std::vector<double> q(16, 0.0);
  const double c1 = std::cos(0.7), s1 = std::sin(0.7), c2 = std::cos(1.9), s2 = std::sin(1.9);
  const double rows[4][4] = {{c1, -s1, 0, 0}, {s1, c1, 0, 0}, {0, 0, c2, -s2}, {0, 0, s2, c2}};
  const double mix[4][4] = {{1, 0, 0, 0}, {0, c2, -s2, 0}, {0, s2, c2, 0}, {0, 0, 0, 1}};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      for (int k = 0; k < 4; ++k) {
        q[i * 4 + j] += mix[i][k] * rows[k][j];
      }
    }
  }
  std::vector<double> a(16, 0.0);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      for (int k = 0; k < 4; ++k) {
        a[i * 4 + j] += q[i * 4 + k] * d[k] * q[j * 4 + k];
      }
    }
  }
  EXPECT_EQ(negativeEigenvalueCount(a, 4), 2);
  EXPECT_EQ(negativeEigenvalueCount({-1.0}, 1), 1);
  EXPECT_EQ(negativeEigenvalueCount({0.0, 1.0, 1.0, 0.0}, 2), 1);  // eigenvalues +-1
  EXPECT_EQ(negativeEigenvalueCount({NAN, 0.0, 0.0, 1.0}, 2), -1);
}

TEST(KktBandSolver, SolvesAndCountsTheInertiaOfEveryShape) {
  struct Case {
    const char* name;
    KktShape shape;
    int border;  // the dense row, and the shared variable
  };
  const Case cases[] = {
      {"convex, exact rows", {40, false, 1.0, 0.0}, 1},
      {"convex, regularised rows", {40, false, 1.0, -1e-8}, 1},
      {"a shared transfer", {40, true, 1.0, 0.0}, 2},
      {"few types, no border", {6, false, 1.0, 0.0}, 0},
      {"many types", {150, true, 1.0, 0.0}, 2},
  };
  for (const Case& c : cases) {
    int constraints = 0;
    const Triplets m = kktSystem(c.shape, 7, constraints);
    KktBandSolver solver;
    ASSERT_TRUE(solver.analyse(m.size, m.rows, m.columns, m.values.data())) << c.name;
    EXPECT_EQ(solver.borderSize(), c.border) << c.name;
    if (c.border > 0) {
      EXPECT_LE(solver.halfBandwidth(), 8) << c.name << ": the chain is a narrow band";
    }
    ASSERT_TRUE(solver.factorise(m.values.data())) << c.name;
    // A convex system with independent rows: one negative eigenvalue a row.
    EXPECT_EQ(solver.negativeEigenvalues(), constraints) << c.name;
    if (m.size <= 200) {
      EXPECT_EQ(solver.negativeEigenvalues(), negativeEigenvalueCount(m.dense(), m.size)) << c.name;
    }
    std::vector<double> rhs(static_cast<std::size_t>(m.size));
    for (int i = 0; i < m.size; ++i) {
      rhs[i] = std::sin(1.0 + i);
    }
    const std::vector<double> expected = denseSolve(m.dense(), rhs, m.size);
    solver.solve(rhs.data());
    for (int i = 0; i < m.size; ++i) {
      EXPECT_NEAR(rhs[i], expected[i], 1e-9 * (1.0 + std::fabs(expected[i]))) << c.name << " " << i;
    }
  }
}

TEST(KktBandSolver, CountsANegativeCurvatureTheSolverMustRegularise) {
  // An indefinite Hessian: more negative eigenvalues than constraints,
  // which is what tells the general solver to add to the diagonal.
  KktShape shape;
  shape.curvature = -3.0;
  int constraints = 0;
  const Triplets m = kktSystem(shape, 11, constraints);
  KktBandSolver solver;
  ASSERT_TRUE(solver.analyse(m.size, m.rows, m.columns, m.values.data()));
  ASSERT_TRUE(solver.factorise(m.values.data()));
  EXPECT_GT(solver.negativeEigenvalues(), constraints);
  EXPECT_EQ(solver.negativeEigenvalues(), negativeEigenvalueCount(m.dense(), m.size));
}

TEST(KktBandSolver, RefusesWhatIsNoBandAndSaysWhenAPivotIsZero) {
  // Every unknown coupled to every other: no band, too many dense rows.
  Triplets dense;
  dense.size = 40;
  for (int i = 0; i < dense.size; ++i) {
    for (int j = 0; j <= i; ++j) {
      dense.add(i, j, i == j ? 50.0 : 1.0);
    }
  }
  KktBandSolver refused;
  EXPECT_FALSE(refused.analyse(dense.size, dense.rows, dense.columns, dense.values.data()));

  // Two identical rows and no regularisation: singular.
  Triplets twice;
  twice.size = 4;
  twice.add(0, 0, 1.0);
  twice.add(1, 1, 1.0);
  twice.add(2, 0, 1.0);
  twice.add(2, 1, 1.0);
  twice.add(3, 0, 1.0);
  twice.add(3, 1, 1.0);
  twice.add(2, 2, 0.0);
  twice.add(3, 3, 0.0);
  KktBandSolver singular;
  ASSERT_TRUE(singular.analyse(twice.size, twice.rows, twice.columns, twice.values.data()));
  EXPECT_FALSE(singular.factorise(twice.values.data()));
}

}  // namespace
}  // namespace optimal_tax
