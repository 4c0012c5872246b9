// A derivative-free local search in the unit box [0, 1]^d: the simplex of
// d + 1 points that reflects its worst point through the others, expands
// along a good direction, contracts towards the better ones and shrinks
// towards the best (coefficients 1, 2, 1/2, 1/2).
//
// It needs only to rank points, never a gradient, so it walks along the
// kinks of a welfare that is not smooth where a schedule's threshold
// crosses a type's income, and it ranks points feasibility first: a point
// that meets every limit beats one that does not, two that do not rank by
// how far they miss, two that do by value. A point outside the box is
// moved to its nearest point inside before it is evaluated.
//
// A simplex can collapse before it reaches an optimum (on a ridge, or when
// its points fall in a line), so a search that has converged starts again
// from its best point with a fresh simplex until a restart no longer
// improves on it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace optimal_tax {

// A point's standing: how far it misses its limits (0 where it meets them
// all) and the value the search maximises.
struct SearchScore {
  double violation = 0.0;
  double value = 0.0;
};

// Whether a ranks strictly before b: met limits first, then the smaller
// miss, then the larger value. A NaN misses by infinity.
bool ranksBefore(const SearchScore& a, const SearchScore& b);

struct SimplexSearchOptions {
  double initialStep = 0.1;   // the first simplex's edge, in box coordinates
  double restartStep = 0.02;  // a restart's edge
  // Converged when the simplex is this small, or when it is below
  // settledDiameter and its values (all meeting the limits) agree to
  // valueTolerance (1 + |best|).
  double coordinateTolerance = 1e-4;
  double settledDiameter = 1e-3;
  double valueTolerance = 1e-9;
  int maxEvaluations = 4000;
  int maxRestarts = 0;

  // Why the options cannot be used, or "".
  std::string check() const;
};

enum class SimplexStatus {
  Converged,        // the simplex closed and a restart found nothing better
  EvaluationLimit,  // maxEvaluations were spent first: the best point so far
};

struct SimplexResult {
  SimplexStatus status = SimplexStatus::Converged;
  std::vector<double> point;
  SearchScore score;
  int evaluations = 0;
};

// The best point the search reaches from start (inside the box or moved
// into it), f evaluated only at points of the box.
SimplexResult simplexSearch(const std::function<SearchScore(const std::vector<double>&)>& f,
                            std::vector<double> start, const SimplexSearchOptions& options = {});

}  // namespace optimal_tax
