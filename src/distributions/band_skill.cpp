#include "distributions/band_skill.hpp"

#include <cmath>

#include "distributions/normal_quantile.hpp"

namespace optimal_tax {

LogNormalWithTail::LogNormalWithTail(double logMean, double logSd, double tailIndex,
                                     double tailFrom)
    : logMean_(logMean),
      logSd_(logSd),
      tailIndex_(tailIndex),
      tailFrom_(tailFrom),
      atJoin_(tailIndex != 0.0 ? std::exp(logMean + logSd * normalQuantile(tailFrom)) : 0.0) {}

double LogNormalWithTail::bandSkill(int i, int typeCount) const {
  const double midpoint = static_cast<double>(2L * i - 1) / static_cast<double>(2L * typeCount);
  if (!hasTail() || !(midpoint > tailFrom_)) {
    return std::exp(logMean_ + logSd_ * bandMidpointQuantile(i, typeCount));
  }
  const double upperTail =
      static_cast<double>(2L * (typeCount - i) + 1) / static_cast<double>(2L * typeCount);
  return atJoin_ * std::pow((1.0 - tailFrom_) / upperTail, 1.0 / tailIndex_);
}

double LogNormalWithTail::skillOfBand(const TypeBand& band) const {
  const double upperTail = band.upperHalf ? band.tail : 1.0 - band.tail;
  if (hasTail() && 1.0 - upperTail > tailFrom_) {
    return atJoin_ * std::pow((1.0 - tailFrom_) / upperTail, 1.0 / tailIndex_);
  }
  const double z = band.upperHalf ? -normalQuantile(band.tail) : normalQuantile(band.tail);
  return std::exp(logMean_ + logSd_ * z);
}

}  // namespace optimal_tax
