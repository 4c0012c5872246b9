// Maximin as an epigraph, for both formulations of the optimum.
//
// The least utility is no smooth function of the bundles, so it becomes a
// variable t of its own: the objective is -t, and every type brings the row
// level_i - t >= 0, where level_i is what the formulation holds as the
// type's utility (its utility of its bundle, or the relaxation's utility
// level, a rising function of it: the least level belongs to the least
// utility). The rows' own entries in t live here; a formulation adds each
// row's entries in its level.
#pragma once

#include <IpTNLP.hpp>
#include <algorithm>
#include <cmath>

#include "model/tables.hpp"
#include "solver/sparse_derivatives.hpp"

namespace optimal_tax {

class LeastUtilityEpigraph {
 public:
  // inactive: the criterion is a sum, and the epigraph adds nothing.
  LeastUtilityEpigraph(bool active, int types, Ipopt::Index variable, Ipopt::Index firstRow)
      : active_(active), types_(types), variable_(variable), firstRow_(firstRow) {}

  bool active() const { return active_; }
  Ipopt::Index variables() const { return active_ ? 1 : 0; }
  Ipopt::Index rows() const { return active_ ? types_ : 0; }
  Ipopt::Index variable() const { return variable_; }
  Ipopt::Index row(TypeIndex i) const { return firstRow_ + (i - 1); }

  // t is free.
  void bounds(Ipopt::Number* xl, Ipopt::Number* xu) const {
    xl[variable_] = -2e19;
    xu[variable_] = 2e19;
  }
  // Just below the least level at the start, so that every row holds there.
  void start(Ipopt::Number* x, double leastLevel) const {
    x[variable_] =
        std::isfinite(leastLevel) ? leastLevel - 1e-2 * (1.0 + std::fabs(leastLevel)) : 0.0;
  }
  double objective(const Ipopt::Number* x) const { return -x[variable_]; }
  void gradient(Ipopt::Number* gradient) const { gradient[variable_] = -1.0; }
  // level_i - t
  double rowValue(const Ipopt::Number* x, double level) const { return level - x[variable_]; }
  void variableEntry(JacobianEntries& entry, TypeIndex i) const { entry(row(i), variable_, -1.0); }

 private:
  bool active_;
  int types_;
  Ipopt::Index variable_;
  Ipopt::Index firstRow_;
};

}  // namespace optimal_tax
