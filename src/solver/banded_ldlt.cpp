#include "solver/banded_ldlt.hpp"

#include <algorithm>
#include <cmath>

namespace optimal_tax {

SymmetricBandMatrix::SymmetricBandMatrix(int size, int halfBandwidth)
    : size_(size),
      halfBandwidth_(halfBandwidth),
      entries_(static_cast<std::size_t>(size) * static_cast<std::size_t>(halfBandwidth + 1), 0.0) {}

void SymmetricBandMatrix::add(int i, int j, double value) {
  if (i < j) {
    std::swap(i, j);
  }
  entries_[index(i, j)] += value;
}

void SymmetricBandMatrix::setZero() {
  std::fill(entries_.begin(), entries_.end(), 0.0);
}

void SymmetricBandMatrix::multiply(const std::vector<double>& v, std::vector<double>& y) const {
  y.assign(static_cast<std::size_t>(size_), 0.0);
  for (int i = 0; i < size_; ++i) {
    y[i] += lower(i, i) * v[i];
    for (int j = std::max(0, i - halfBandwidth_); j < i; ++j) {
      const double a = lower(i, j);
      y[i] += a * v[j];
      y[j] += a * v[i];
    }
  }
}

// Column by column: once column k is complete, its entries below the
// diagonal are the numerators l_ik d_k of the formula. Its pivot d_k is
// taken, its multipliers l_ik = (l_ik d_k) / d_k stored, and (l_ik d_k) l_jk
// subtracted from each entry (i, j), k < j <= i, of the rows it reaches.
// Every entry so loses its terms in the order k rising, the formula's, with
// the same products: the bits of a row-by-row elimination, but the updates
// of one column are independent of each other, where a row's sums wait on
// one another.
bool BandedLdlt::factorise(const SymmetricBandMatrix& matrix) {
  const int n = matrix.size();
  const int p = matrix.halfBandwidth();
  factor_ = matrix;
  pivots_.assign(static_cast<std::size_t>(n), 0.0);
  // Column k's numerators, and its multipliers in reverse (l_k+r,k at
  // p - r), so that those a row needs lie in the order of its entries.
  std::vector<double> numerators(static_cast<std::size_t>(p), 0.0);
  std::vector<double> multipliers(static_cast<std::size_t>(p), 0.0);
  for (int k = 0; k < n; ++k) {
    const double pivot = factor_.lower(k, k);
    if (!(std::isfinite(pivot) && pivot != 0.0)) {
      return false;
    }
    pivots_[k] = pivot;
    const int reach = std::min(n - 1, k + p) - k;
    for (int r = 1; r <= reach; ++r) {
      double& entry = factor_.lower(k + r, k);
      numerators[r - 1] = entry;
      entry /= pivot;
      multipliers[p - r] = entry;
    }
    for (int r = 1; r <= reach; ++r) {
      // Row k + r from its diagonal leftwards: entry (k + r, k + r - t) at
      // t, which loses (l_k+r,k d_k) l_k+r-t,k.
      double* row = &factor_.lower(k + r, k + r);
      const double* column = &multipliers[p - r];
      const double numerator = numerators[r - 1];
      for (int t = 0; t < r; ++t) {
        row[t] -= numerator * column[t];
      }
    }
  }
  return true;
}

double BandedLdlt::largestMultiplier() const {
  const int n = factor_.size();
  const int p = factor_.halfBandwidth();
  double largest = 0.0;
  for (int i = 1; i < n; ++i) {
    for (int j = std::max(0, i - p); j < i; ++j) {
      largest = std::max(largest, std::fabs(factor_.lower(i, j)));
    }
  }
  return largest;
}

void BandedLdlt::solve(std::vector<double>& v) const {
  const int n = factor_.size();
  const int p = factor_.halfBandwidth();
  // L y = b column by column: each y_i loses l_ij y_j in the order j rising.
  for (int j = 0; j < n; ++j) {
    const double known = v[j];
    for (int i = j + 1; i <= std::min(n - 1, j + p); ++i) {
      v[i] -= factor_.lower(i, j) * known;
    }
  }
  for (int i = 0; i < n; ++i) {
    v[i] /= pivots_[i];
  }
  for (int i = n - 1; i >= 0; --i) {
    double sum = v[i];
    for (int k = i + 1; k <= std::min(n - 1, i + p); ++k) {
      sum -= factor_.lower(k, i) * v[k];
    }
    v[i] = sum;
  }
}

}  // namespace optimal_tax
