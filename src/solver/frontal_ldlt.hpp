// A symmetric indefinite banded matrix factorised with threshold pivoting:
//
//     A = P L D L^T P^T,
//
// D block diagonal with 1 x 1 and 2 x 2 blocks, L unit lower triangular, P
// a permutation chosen as the factorisation goes, so that no multiplier
// exceeds 1 / u in size (u the pivot threshold, 0 < u <= 1/2):
//
//   - a 1 x 1 pivot a_kk is taken where |a_kk| >= u max_{j != k} |a_jk|;
//   - a 2 x 2 pivot D on k and r (r the largest entry of k's column) where
//     |D^-1| [g_k g_r]^T <= [1/u 1/u]^T, g the columns' largest entries
//     outside D.
//
// The band is worked through by a sliding front: unknowns enter it in the
// band's order, and one may be a pivot once every unknown it is coupled to
// has entered (i + p has entered, p the half-bandwidth). Where no unknown
// that may be a pivot passes the test, the next unknown enters and the
// test is tried again; the pivot so waits for a partner within the band.
// The front holds about p + 1 unknowns, so the cost stays linear in n, a
// few times that of the factorisation without pivoting
// (solver/banded_ldlt.hpp), which is what this one does wherever every
// pivot in the band's order passes.
//
// Where the Newton system of a barrier method is nearly singular along
// some directions (curvatures of 1e18 beside ones of 1), an unpivoted
// factorisation may take pivots that are rounding noise: its inertia and
// steps can then no longer be trusted. Bounded multipliers keep the
// factorisation backward stable, and the inertia, the count of the
// negative eigenvalues of the blocks of D (Sylvester's law), with it.
//
// Candidates are tried in the band's order and the sums run in a fixed
// order, so the factors are the same bits on every run.
#pragma once

#include <cstddef>
#include <vector>

#include "solver/banded_ldlt.hpp"

namespace optimal_tax {

class SlidingFront;

class FrontalLdlt {
 public:
  // Fronts larger than this many times the band's width are refused: the
  // matrix is then too near singular for pivots within the band.
  static constexpr int kMaxFrontPerBandwidth = 8;

  // False where no acceptable pivot is left (the matrix is singular, or
  // too near it for the band) or an entry is not finite.
  bool factorise(const SymmetricBandMatrix& matrix, double threshold);
  // Solves A v = b in place.
  void solve(std::vector<double>& v) const;
  int negativeEigenvalues() const { return negativeEigenvalues_; }
  // How many pivots were 2 x 2, and how many unknowns entered the front
  // before their turn: for tests and diagnosis.
  int twoByTwoPivots() const { return twoByTwoPivots_; }
  int delayedPivots() const { return delayedPivots_; }

 private:
  // D's block, and L's rows below it: rows_[begin, end) with their
  // multipliers from values_[valuesBegin], one a row (two for 2 x 2).
  struct Pivot {
    int first = 0;    // the unknown (1 x 1), or the first of two
    int second = -1;  // the second unknown of a 2 x 2 pivot, else -1
    double d11 = 0.0;
    double d21 = 0.0;
    double d22 = 0.0;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t valuesBegin = 0;
  };

  // Takes the pivot on slot k (and r, unless -1) out of the front.
  void eliminate(SlidingFront& front, int k, int r);

  std::vector<Pivot> pivots_;
  std::vector<int> rows_;
  std::vector<double> values_;
  std::vector<int> others_;  // scratch of eliminate: the front's coupled slots
  std::vector<double> l1_;   // and their multipliers, by slot
  std::vector<double> l2_;
  int negativeEigenvalues_ = 0;
  int twoByTwoPivots_ = 0;
  int delayedPivots_ = 0;
};

}  // namespace optimal_tax
