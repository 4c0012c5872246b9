/*
 * Solves the bordered symmetric system by block elimination. factorise factors the band B, either
 * plainly or with the pivoted frontal factor, then solves B X = C column by column into
 * solvedBorder_, and forms and LU-factors the Schur complement S. solve must follow a factorise
 * that returned true, because it reuses those factors and the stored X. negativeEigenvalues_ sums
 * B's count and S's count. setZero clears every entry for the next assembly without resizing.
 */
#include "solver/bordered_band_system.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "solver/symmetric_inertia.hpp"

namespace optimal_tax {

namespace {

double dot(const std::vector<double>& a, const std::vector<double>& b) {
  double sum = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    sum += a[i] * b[i];
  }
  return sum;
}

}  // namespace

BorderedBandSystem::BorderedBandSystem(int bandSize, int halfBandwidth, int borderSize)
    : borderSize_(borderSize),
      band_(bandSize, halfBandwidth),
      border_(static_cast<std::size_t>(borderSize),
              std::vector<double>(static_cast<std::size_t>(bandSize), 0.0)),
      corner_(static_cast<std::size_t>(borderSize * borderSize), 0.0) {}

void BorderedBandSystem::setZero() {
  band_.setZero();
  for (std::vector<double>& column : border_) {
    std::fill(column.begin(), column.end(), 0.0);
  }
  std::fill(corner_.begin(), corner_.end(), 0.0);
}

// The order matters: X needs B's factors, and S needs X. A false return at either step leaves
// nothing that may be solved.
bool BorderedBandSystem::factorise(double pivotThreshold) {
  if (!factoriseBand(pivotThreshold)) {
    return false;
  }
  solvedBorder_ = border_;
  for (std::vector<double>& column : solvedBorder_) {
    solveBand(column);
  }
  return factoriseSchur();
}

bool BorderedBandSystem::factoriseBand(double pivotThreshold) {
  pivoted_ = false;
  // For example, with a threshold of 0.1 the plain factor is kept only when its largest multiplier
  // is at most 10. A threshold of 0 or less keeps any plain factor that succeeds.
  if (bandFactor_.factorise(band_) &&
      (pivotThreshold <= 0.0 || bandFactor_.largestMultiplier() <= 1.0 / pivotThreshold)) {
    negativeEigenvalues_ = 0;
    // The plain factorisation is a congruence, so its negative pivots count B's negative
    // eigenvalues.
    for (double pivot : bandFactor_.pivots()) {
      negativeEigenvalues_ += pivot < 0.0 ? 1 : 0;
    }
    return true;
  }
  // Without a positive threshold there is no pivoted retry: a failed plain factor ends the
  // attempt.
  if (!(pivotThreshold > 0.0 && pivotedFactor_.factorise(band_, pivotThreshold))) {
    return false;
  }
  pivoted_ = true;
  negativeEigenvalues_ = pivotedFactor_.negativeEigenvalues();
  return true;
}

void BorderedBandSystem::solveBand(std::vector<double>& v) const {
  if (pivoted_) {
    pivotedFactor_.solve(v);
  } else {
    bandFactor_.solve(v);
  }
}

// S = D - C^T X and its negative eigenvalues, then its LU factors with row
// interchanges in place.
bool BorderedBandSystem::factoriseSchur() {
  const int k = borderSize_;
  // Entry (a, b) of S is d_ab less the dot product of C's column a with X's column b.
  schur_.assign(corner_.begin(), corner_.end());
  for (int a = 0; a < k; ++a) {
    for (int b = 0; b < k; ++b) {
      schur_[a * k + b] -= dot(border_[a], solvedBorder_[b]);
    }
  }
  if (k > 0) {
    const int schurNegative = negativeEigenvalueCount(schur_, k);
    // A negative count from the inertia routine is taken as failure.
    if (schurNegative < 0) {
      return false;
    }
    negativeEigenvalues_ += schurNegative;
  }
  schurPivots_.assign(static_cast<std::size_t>(k), 0);
  // Partial pivoting: the row with the largest magnitude in column col is swapped up whole. Its
  // multipliers are stored below the diagonal, in place of the entries they eliminate.
  for (int col = 0; col < k; ++col) {
    int pivot = col;
    for (int row = col + 1; row < k; ++row) {
      if (std::fabs(schur_[row * k + col]) > std::fabs(schur_[pivot * k + col])) {
        pivot = row;
      }
    }
    schurPivots_[col] = pivot;
    for (int b = 0; b < k; ++b) {
      std::swap(schur_[col * k + b], schur_[pivot * k + b]);
    }
    const double head = schur_[col * k + col];
    if (!(std::isfinite(head) && head != 0.0)) {
      return false;
    }
    for (int row = col + 1; row < k; ++row) {
      const double factor = schur_[row * k + col] / head;
      schur_[row * k + col] = factor;
      for (int b = col + 1; b < k; ++b) {
        schur_[row * k + b] -= factor * schur_[col * k + b];
      }
    }
  }
  return true;
}

void BorderedBandSystem::solveSchur(std::vector<double>& v) const {
  const int k = borderSize_;
  // The interchanges first (they moved whole rows, multipliers included),
  // then L and U.
  for (int col = 0; col < k; ++col) {
    // The swaps are replayed in the order they were recorded during the factorisation.
    std::swap(v[col], v[schurPivots_[col]]);
  }
  for (int col = 0; col < k; ++col) {
    for (int row = col + 1; row < k; ++row) {
      v[row] -= schur_[row * k + col] * v[col];
    }
  }
  for (int row = k - 1; row >= 0; --row) {
    double sum = v[row];
    for (int b = row + 1; b < k; ++b) {
      sum -= schur_[row * k + b] * v[b];
    }
    v[row] = sum / schur_[row * k + row];
  }
}

void BorderedBandSystem::solve(std::vector<double>& u, std::vector<double>& v) const {
  // Here u becomes B^-1 r, and v becomes q - C^T B^-1 r before S^-1 is applied. Finally u loses X
  // v.
  solveBand(u);  // B^-1 r
  for (int a = 0; a < borderSize_; ++a) {
    v[a] -= dot(border_[a], u);
  }
  solveSchur(v);
  for (int a = 0; a < borderSize_; ++a) {
    const std::vector<double>& x = solvedBorder_[a];
    for (std::size_t i = 0; i < u.size(); ++i) {
      u[i] -= x[i] * v[a];
    }
  }
}

void BorderedBandSystem::multiply(const std::vector<double>& u, const std::vector<double>& v,
                                  std::vector<double>& r, std::vector<double>& q) const {
  // This gives r = B u + C v and q = C^T u + D v, with the corner read as stored.
  band_.multiply(u, r);
  q.assign(static_cast<std::size_t>(borderSize_), 0.0);
  for (int a = 0; a < borderSize_; ++a) {
    const std::vector<double>& column = border_[a];
    for (std::size_t i = 0; i < r.size(); ++i) {
      r[i] += column[i] * v[a];
    }
    q[a] = dot(column, u);
    for (int b = 0; b < borderSize_; ++b) {
      q[a] += corner(a, b) * v[b];
    }
  }
}

}  // namespace optimal_tax
