// The skill at the midpoint of a type's band, exactly: log-normal, with a
// Pareto upper tail where one is joined to it.
//
// Type i of N stands for the band whose midpoint is p_i = (2i - 1)/2N. Its
// skill is exp(mu + sigma z(p_i)), z the standard normal quantile; above
// p0, where a Pareto tail of index a takes over, it is
//
//     n(p) = n(p0) ((1 - p0) / (1 - p))^(1/a),
//
// joined at the log-normal's own skill n(p0), so that skills rise across
// the join. With a join width w > 0 the density passes smoothly from the
// log-normal's to the tail's over a window of w in log skill about ln n(p0)
// (distributions/tail_join.hpp), and the tail above it keeps its index a. The upper tail 1 - p_i =
// (2(N - i) + 1)/2N is taken from whole numbers, rounded once, so that no digit of a small tail is
// lost to a probability rounded near 1. Both the skills of an economy and the checks of its keys
// take their skills from here.
#pragma once

#include <optional>

#include "distributions/tail_join.hpp"
#include "distributions/type_bands.hpp"

namespace optimal_tax {

class LogNormalWithTail {
 public:
  // A tail index of 0 is no tail; a join width of 0 splices it sharply.
  LogNormalWithTail(double logMean, double logSd, double tailIndex, double tailFrom,
                    double joinWidth);

  bool hasTail() const { return tailIndex_ != 0.0; }
  // The log-normal's skill where the tail takes over, n(p0).
  double skillAtJoin() const { return atJoin_; }
  // The skill of type i of typeCount equal bands.
  double bandSkill(int i, int typeCount) const;
  // The skill at the midpoint of a band of any width.
  double skillOfBand(const TypeBand& band) const;
  // How far the density jumps at a sharp join (0 without a tail or with a
  // smooth one): the tail's over the log-normal's, less 1.
  double joinJump() const;

 private:
  double logMean_;
  double logSd_;
  double tailIndex_;
  double tailFrom_;
  double atJoin_;
  std::optional<TailJoin> join_;

  // The skill at probability p, 1 - p = upperTail, above p0 or the window.
  double tailSkill(double p, double upperTail) const;
  // Whether p lies where the tail (or the window) takes over.
  bool inTail(double p) const;
};

}  // namespace optimal_tax
