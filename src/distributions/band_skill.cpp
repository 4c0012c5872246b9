/*
 * Gives each skill type the log-normal skill at its band's midpoint, and hands probabilities above
 * p0 to a Pareto tail. The tail is either spliced sharply at the log-normal's own skill there or
 * blended through a TailJoin built once in the constructor. atJoin_ is set first because both
 * forms read it: it is the join's centre and the sharp tail's scale. inTail picks the form for a
 * probability, and tailSkill evaluates the tail.
 */
#include "distributions/band_skill.hpp"

#include <cmath>

#include "distributions/normal_probability.hpp"
#include "distributions/normal_quantile.hpp"

namespace optimal_tax {

namespace {

// The density of log skill under the log-normal.
double normalDensity(double x, double mean, double sd) {
  const double z = (x - mean) / sd;
  return std::exp(-0.5 * z * z) / (sd * std::sqrt(2.0 * M_PI));
}

}  // namespace

LogNormalWithTail::LogNormalWithTail(double logMean, double logSd, double tailIndex,
                                     double tailFrom, double joinWidth)
    : logMean_(logMean),
      logSd_(logSd),
      tailIndex_(tailIndex),
      tailFrom_(tailFrom),
      atJoin_(tailIndex != 0.0 ? std::exp(logMean + logSd * normalQuantile(tailFrom)) : 0.0) {
  if (hasTail() && joinWidth > 0.0) {
    // The body captures mean and sd by value, so the join holds its own copy and does not point
    // back into this object.
    const auto body = [logMean, logSd](double x, double& cdf, double& pdf) {
      cdf = normalProbabilityBelow(x, logMean, logSd);
      pdf = normalDensity(x, logMean, logSd);
    };
    join_.emplace(body, std::log(atJoin_), tailIndex, joinWidth);
  }
}

bool LogNormalWithTail::inTail(double p) const {
  if (!hasTail()) {
    return false;
  }
  // A smooth join hands over from the window's start; the sharp splice starts strictly above p0,
  // so p == p0 stays on the log-normal.
  return join_ ? p >= join_->windowStart() : p > tailFrom_;
}

double LogNormalWithTail::tailSkill(double p, double upperTail) const {
  if (join_) {
    return std::exp(join_->logQuantile(p, upperTail));
  }
  // For example, p0 = 0.9, upperTail = 0.025 and a = 2 give atJoin_ * (0.1 / 0.025)^(1/2) = 2
  // atJoin_.
  return atJoin_ * std::pow((1.0 - tailFrom_) / upperTail, 1.0 / tailIndex_);
}

double LogNormalWithTail::bandSkill(int i, int typeCount) const {
  // Long products keep 2i - 1 and 2N from overflowing int. For example, i = 3 of N = 4 gives
  // midpoint 5/8 and upper tail 3/8.
  const double midpoint = static_cast<double>(2L * i - 1) / static_cast<double>(2L * typeCount);
  if (!inTail(midpoint)) {
    return std::exp(logMean_ + logSd_ * bandMidpointQuantile(i, typeCount));
  }
  const double upperTail =
      static_cast<double>(2L * (typeCount - i) + 1) / static_cast<double>(2L * typeCount);
  return tailSkill(midpoint, upperTail);
}

double LogNormalWithTail::skillOfBand(const TypeBand& band) const {
  // band.tail is the upper tail in the upper half and the lower tail otherwise.
  const double upperTail = band.upperHalf ? band.tail : 1.0 - band.tail;
  if (inTail(1.0 - upperTail)) {
    return tailSkill(1.0 - upperTail, upperTail);
  }
  // The smaller tail is inverted, then negated for the upper half, so no digits are lost near 1.
  const double z = band.upperHalf ? -normalQuantile(band.tail) : normalQuantile(band.tail);
  return std::exp(logMean_ + logSd_ * z);
}

double LogNormalWithTail::joinJump() const {
  if (!hasTail() || join_) {
    return 0.0;
  }
  // This is the tail's density over the log-normal density of log skill at ln n(p0), less 1.
  return sharpJoinJump(normalDensity(std::log(atJoin_), logMean_, logSd_), tailIndex_, tailFrom_);
}

}  // namespace optimal_tax
