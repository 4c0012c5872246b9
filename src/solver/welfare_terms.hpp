// The welfare criterion W(u) and its first two derivatives, as the solver's
// objective needs them (model/welfare_criterion.hpp gives W itself to the
// rest of the program):
//
//   utilitarian:        W = u,               W' = 1,           W'' = 0
//   (and weighted, whose social weights multiply W as the masses do)
//   inequality-averse:  W = -exp(-eps u)/eps, W' = exp(-eps u), W'' = -eps exp(-eps u)
#pragma once

#include <cmath>

#include "model/economy.hpp"

namespace optimal_tax {

struct WelfareTerms {
  double value;
  double slope;
  double curvature;
};

inline WelfareTerms welfareTerms(double u, const WelfareOptions& welfare) {
  if (welfare.criterion != WelfareCriterion::InequalityAverse) {
    return WelfareTerms{u, 1.0, 0.0};
  }
  const double weight = std::exp(-welfare.aversion * u);
  return WelfareTerms{-weight / welfare.aversion, weight, -welfare.aversion * weight};
}

}  // namespace optimal_tax
