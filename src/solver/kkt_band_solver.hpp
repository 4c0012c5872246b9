// The Newton system of a general interior-point solver (Ipopt's augmented
// system) for the schedule problems, solved in time linear in the number
// of types.
//
// The system is symmetric and indefinite, given as triplets in the
// solver's own order: the variables, the slacks of the inequalities, then
// the multipliers. Every row of the schedule problems but the budget (and,
// where types choose whether to work, the transfer's column) couples the
// unknowns of one type or of two neighbours, so some order of the unknowns
// puts the system in a narrow band with a few dense rows as its border
// (solver/bordered_band_system.hpp). That order is found once, from the
// pattern and the first values:
//
//   - the border: the unknowns coupled to more than kBorderDegree others;
//   - the primal unknowns, those whose diagonal is positive (a variable or a
//     slack: the barrier's curvature), ordered by Cuthill and McKee's
//     breadth-first search from a peripheral one, two being neighbours
//     where an entry or a multiplier's row joins them;
//   - each multiplier placed just after the last of the primal unknowns its
//     row touches, so that its pivot comes after theirs: eliminated before
//     them, its zero diagonal would be a zero pivot.
//
// The band is then factorised in that order without pivoting. Its pivots
// have the signs the system's inertia needs where the system is
// quasi-definite; where it is not, a pivot is zero or tiny against its
// column, and given a pivot threshold the band is factorised again with
// threshold pivoting within it (solver/frontal_ldlt.hpp); without one a
// zero pivot is reported, and the solver regularises the system (as it
// does for a singular one). The inertia is the number of negative
// eigenvalues of the band's pivots and of the border's Schur complement.
#pragma once

#include <memory>
#include <vector>

#include "solver/bordered_band_system.hpp"

namespace optimal_tax {

class KktBandSolver {
 public:
  // Unknowns coupled to more of the others than this go to the border.
  static constexpr int kBorderDegree = 32;
  // A pattern needing a wider band, or more border rows, is not one of the
  // schedule problems': it is refused.
  static constexpr int kMaxHalfBandwidth = 200;
  static constexpr int kMaxBorder = 8;

  // Orders the size unknowns from the entries' pattern (rows[k], columns[k],
  // 0-based; entries outside the matrix are ignored, duplicates add up) and
  // the first values. False where the pattern does not fit a band.
  bool analyse(int size, const std::vector<int>& rows, const std::vector<int>& columns,
               const double* values);
  // Factorises the matrix with these values on the analysed pattern; false
  // where a pivot is zero or not finite. With a pivot threshold u > 0 a
  // band whose factors in its own order have a multiplier larger than
  // 1 / u (or a zero pivot) is factorised again with threshold pivoting.
  bool factorise(const double* values, double pivotThreshold = 0.0);
  // After factorise: the number of negative eigenvalues.
  int negativeEigenvalues() const { return system_->negativeEigenvalues(); }
  // Solves in place, rhs of length size.
  void solve(double* rhs) const;

  int size() const { return size_; }
  int halfBandwidth() const { return halfBandwidth_; }
  int borderSize() const { return borderSize_; }

 private:
  // Where entry k goes: both in the band, one in each, both in the border,
  // or nowhere (outside the matrix).
  enum class Place { Band, Border, Corner, Skip };
  struct Entry {
    Place place = Place::Skip;
    int first = 0;   // band slot, or border index for a corner
    int second = 0;  // band slot, border index
  };

  int size_ = 0;
  int bandSize_ = 0;
  int halfBandwidth_ = 0;
  int borderSize_ = 0;
  std::vector<int> slot_;  // unknown -> band slot, or bandSize + border index
  std::vector<Entry> entries_;
  std::unique_ptr<BorderedBandSystem> system_;
  mutable std::vector<double> band_;
  mutable std::vector<double> border_;
};

}  // namespace optimal_tax
