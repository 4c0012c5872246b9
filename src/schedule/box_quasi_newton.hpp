// A quasi-Newton ascent in the unit box [0, 1]^d: from x, the step
// d = H g (g the gradient of the value, H the BFGS approximation of the
// inverse of minus its Hessian, the first a step of firstStep along g),
// projected onto the box (a coordinate at a bound that the step would push
// out stays there), and halved until the value rises by a share of what
// the gradient promises (Armijo). The pair of step and change of gradient
// updates H where it keeps H positive definite (s.y < 0 for an ascent);
// a step that finds no rise resets H once, and twice ends the search.
//
// Where the value is smooth on the scale of the gradient's differences it
// converges in a few dozen gradients where a simplex takes hundreds of
// values; where it is a saw of small teeth, its steps follow their
// envelope. Points rank as a simplex ranks them: limits first.
#pragma once

#include <functional>
#include <vector>

#include "schedule/simplex_search.hpp"

namespace optimal_tax {

struct BoxQuasiNewtonOptions {
  double firstStep = 0.05;  // the first step's largest coordinate
  double armijo = 1e-4;     // the share of the promised rise a step must give
  int maxIterations = 20;
  int maxHalvings = 20;
  // Converged when a step moves no coordinate by more than this.
  double stepTolerance = 1e-7;
};

struct BoxQuasiNewtonResult {
  std::vector<double> point;
  SearchScore score;
  int iterations = 0;
};

// value(x) ranks a point; gradient(x) is the gradient of its value there.
BoxQuasiNewtonResult boxQuasiNewton(
    const std::function<SearchScore(const std::vector<double>&)>& value,
    const std::function<std::vector<double>(const std::vector<double>&)>& gradient,
    std::vector<double> start, const BoxQuasiNewtonOptions& options = {});

}  // namespace optimal_tax
