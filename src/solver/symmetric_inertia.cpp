/*
 * Counts the negative eigenvalues of a small symmetric matrix taken by value. It averages the two
 * triangles and returns -1 on any non-finite entry. It then applies cyclic Jacobi rotations in
 * place until the off-diagonal part is negligible or the sweep cap is hit. The result is the
 * number of negative diagonal entries.
 */
#include "solver/symmetric_inertia.hpp"

#include <cmath>
#include <limits>

namespace optimal_tax {

namespace {

// Cap on sweeps; when reached, the diagonal is counted as it stands.
constexpr int kSweeps = 60;

}  // namespace

int negativeEigenvalueCount(std::vector<double> a, int size) {
  const int n = size;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < i; ++j) {
      const double mean = 0.5 * (a[i * n + j] + a[j * n + i]);
      a[i * n + j] = mean;
      a[j * n + i] = mean;
    }
  }
  for (double value : a) {
    if (!std::isfinite(value)) {
      return -1;
    }
  }
  for (int sweep = 0; sweep < kSweeps; ++sweep) {
    double off = 0.0;
    double diagonal = 0.0;
    for (int i = 0; i < n; ++i) {
      diagonal += a[i * n + i] * a[i * n + i];
      for (int j = 0; j < i; ++j) {
        off += a[i * n + j] * a[i * n + j];
      }
    }
    // Squared sums on both sides, so this means the off-diagonal norm is below epsilon times the
    // diagonal norm; an all-zero matrix stops at once with count 0.
    if (off <= std::numeric_limits<double>::epsilon() * std::numeric_limits<double>::epsilon() *
                   diagonal) {
      break;
    }
    for (int p = 0; p < n; ++p) {
      for (int q = p + 1; q < n; ++q) {
        const double apq = a[p * n + q];
        if (apq == 0.0) {
          continue;
        }
        // The rotation that zeroes (p, q): tan of its angle t, the smaller
        // root of t^2 + 2 theta t - 1 = 0.
        const double theta = (a[q * n + q] - a[p * n + p]) / (2.0 * apq);
        // Taking the root with |t| <= 1 keeps the angle within 45 degrees; e.g. theta 0 gives t 1
        // and c 1/sqrt 2.
        const double t = (theta >= 0.0 ? 1.0 : -1.0) / (std::fabs(theta) + std::hypot(theta, 1.0));
        const double c = 1.0 / std::hypot(t, 1.0);
        const double s = t * c;
        // Columns, then rows: together they form J^T A J, which keeps the eigenvalues.
        for (int k = 0; k < n; ++k) {
          const double akp = a[k * n + p];
          const double akq = a[k * n + q];
          a[k * n + p] = c * akp - s * akq;
          a[k * n + q] = s * akp + c * akq;
        }
        for (int k = 0; k < n; ++k) {
          const double apk = a[p * n + k];
          const double aqk = a[q * n + k];
          a[p * n + k] = c * apk - s * aqk;
          a[q * n + k] = s * apk + c * aqk;
        }
      }
    }
  }
  int negative = 0;
  for (int i = 0; i < n; ++i) {
    // A zero diagonal entry is not counted as negative.
    negative += a[i * n + i] < 0.0 ? 1 : 0;
  }
  return negative;
}

}  // namespace optimal_tax
