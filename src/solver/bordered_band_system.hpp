// A symmetric system whose matrix is banded but for a few dense border rows
// and columns:
//
//     [ B    C ] [u]   [r]
//     [ C^T  D ] [v] = [q],    B banded (n x n), C n x k, D k x k, k small.
//
// Solved by block elimination: B = L D L^T (solver/banded_ldlt.hpp), X =
// B^-1 C (k banded solves), the k x k Schur complement S = D - C^T X; then
// v = S^-1 (q - C^T B^-1 r) and u = B^-1 r - X v. The cost is that of the
// band plus k solves: linear in n. B is factorised without pivoting
// (positive definite in the convex interior-point systems here), or, given
// a pivot threshold, with threshold pivoting where that fails; S may be
// indefinite, and is solved by Gaussian elimination with partial pivoting.
#pragma once

#include <vector>

#include "solver/banded_ldlt.hpp"
#include "solver/frontal_ldlt.hpp"

namespace optimal_tax {

class BorderedBandSystem {
 public:
  BorderedBandSystem(int bandSize, int halfBandwidth, int borderSize);

  int bandSize() const { return band_.size(); }
  int borderSize() const { return borderSize_; }
  SymmetricBandMatrix& band() { return band_; }
  const SymmetricBandMatrix& band() const { return band_; }
  // Column k of C (length bandSize).
  std::vector<double>& border(int k) { return border_[k]; }
  const std::vector<double>& border(int k) const { return border_[k]; }
  // D(k, l), set symmetric by the caller.
  double& corner(int k, int l) { return corner_[k * borderSize_ + l]; }
  double corner(int k, int l) const { return corner_[k * borderSize_ + l]; }
  // Every entry to zero, for the next assembly.
  void setZero();

  // False where B or S cannot be factorised: nothing may be solved. B is
  // factorised in its band's order; with a pivot threshold u > 0, where a
  // pivot is zero or a multiplier exceeds 1 / u, it is factorised again
  // with threshold pivoting (solver/frontal_ldlt.hpp).
  bool factorise(double pivotThreshold = 0.0);
  // Whether the last factorisation of B pivoted.
  bool pivoted() const { return pivoted_; }
  // After factorise: the number of negative eigenvalues of the whole
  // matrix, B's negative pivots and S's negative eigenvalues (Sylvester's
  // law of inertia, the block elimination being a congruence).
  int negativeEigenvalues() const { return negativeEigenvalues_; }
  // Solves for (u, v) in place of (r, q).
  void solve(std::vector<double>& u, std::vector<double>& v) const;
  // (r, q) = the matrix times (u, v): for the residual of a solution.
  void multiply(const std::vector<double>& u, const std::vector<double>& v, std::vector<double>& r,
                std::vector<double>& q) const;

 private:
  bool factoriseBand(double pivotThreshold);
  void solveBand(std::vector<double>& v) const;
  bool factoriseSchur();
  void solveSchur(std::vector<double>& v) const;

  int borderSize_;
  SymmetricBandMatrix band_;
  std::vector<std::vector<double>> border_;
  std::vector<double> corner_;
  BandedLdlt bandFactor_;
  FrontalLdlt pivotedFactor_;
  bool pivoted_ = false;
  std::vector<std::vector<double>> solvedBorder_;  // X = B^-1 C
  std::vector<double> schur_;                      // S, then its LU factors
  std::vector<int> schurPivots_;
  int negativeEigenvalues_ = 0;
};

}  // namespace optimal_tax
