// A symmetric banded matrix and its LDL^T factorisation, without pivoting.
//
// A is n x n with a_ij = 0 for |i - j| > p (the half-bandwidth). Then
//
//     A = L D L^T,   l_ij = (a_ij - sum_{k<j} l_ik l_jk d_k) / d_j,
//                    d_j  = a_jj - sum_{k<j} l_jk^2 d_k,
//
// where L is unit lower triangular with the same band and D diagonal: no
// fill outside the band, n p^2 multiplications to factorise and 4 n p to
// solve, linear in n. Without pivoting it is stable for a positive definite
// A (the pivots d_j are positive) and for a quasi-definite one, [H J^T; J -G]
// with H and G positive definite in any symmetric ordering of its rows (the
// pivots then have the signs of their blocks): the Newton systems of an
// interior-point method for a convex problem are of either kind.
//
// The sums run in a fixed order (k rising), so the factors are the same bits
// on every run.
#pragma once

#include <vector>

namespace optimal_tax {

class SymmetricBandMatrix {
 public:
  SymmetricBandMatrix(int size = 0, int halfBandwidth = 0);

  int size() const { return size_; }
  int halfBandwidth() const { return halfBandwidth_; }
  // Entry (i, j) of the lower band, i >= j >= i - p.
  double& lower(int i, int j) { return entries_[index(i, j)]; }
  double lower(int i, int j) const { return entries_[index(i, j)]; }
  // Adds value to (i, j) and its mirror: either order of i and j.
  void add(int i, int j, double value);
  void setZero();
  // y = A v.
  void multiply(const std::vector<double>& v, std::vector<double>& y) const;

 private:
  int index(int i, int j) const { return i * (halfBandwidth_ + 1) + (i - j); }

  int size_;
  int halfBandwidth_;
  std::vector<double> entries_;  // row i: a_ii, a_i,i-1, ..., a_i,i-p
};

class BandedLdlt {
 public:
  // False where a pivot is zero or not finite: the matrix is singular or
  // not of the kind the factorisation needs, and nothing may be solved.
  bool factorise(const SymmetricBandMatrix& matrix);
  // Solves A v = b in place.
  void solve(std::vector<double>& v) const;
  // The pivots d_j: their signs are A's inertia.
  const std::vector<double>& pivots() const { return pivots_; }
  // max |l_ij|: where it is large a pivot was small against its column,
  // and the factors may be far from exact.
  double largestMultiplier() const;

 private:
  SymmetricBandMatrix factor_;  // L below the diagonal; D on it
  std::vector<double> pivots_;
};

}  // namespace optimal_tax
