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

bool BandedLdlt::factorise(const SymmetricBandMatrix& matrix) {
  const int n = matrix.size();
  const int p = matrix.halfBandwidth();
  factor_ = matrix;
  pivots_.assign(static_cast<std::size_t>(n), 0.0);
  // Row by row: row i's multipliers l_ij from the rows above it, then d_i.
  // w_k = l_ik d_k is kept for the row being formed.
  std::vector<double> scaled(static_cast<std::size_t>(p) + 1, 0.0);
  for (int i = 0; i < n; ++i) {
    const int first = std::max(0, i - p);
    for (int j = first; j < i; ++j) {
      double sum = factor_.lower(i, j);
      for (int k = std::max(first, j - p); k < j; ++k) {
        sum -= scaled[k - first] * factor_.lower(j, k);
      }
      scaled[j - first] = sum;  // l_ij d_j
      factor_.lower(i, j) = sum / pivots_[j];
    }
    double pivot = factor_.lower(i, i);
    for (int j = first; j < i; ++j) {
      pivot -= scaled[j - first] * factor_.lower(i, j);
    }
    if (!(std::isfinite(pivot) && pivot != 0.0)) {
      return false;
    }
    pivots_[i] = pivot;
    factor_.lower(i, i) = pivot;
  }
  return true;
}

void BandedLdlt::solve(std::vector<double>& v) const {
  const int n = factor_.size();
  const int p = factor_.halfBandwidth();
  for (int i = 0; i < n; ++i) {
    double sum = v[i];
    for (int j = std::max(0, i - p); j < i; ++j) {
      sum -= factor_.lower(i, j) * v[j];
    }
    v[i] = sum;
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
