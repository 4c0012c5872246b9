/*
 * Evaluates the logistic extensive margin: at() turns a gain into the working share, its two
 * derivatives and the workers' surplus, and both expected utilities add that surplus to the idle
 * utility.
 */
#include "model/participation_margin.hpp"

#include <cmath>

namespace optimal_tax {

// Splitting off max(x, 0) leaves log1p of exp(-|x|) <= 1, so at x = 800 it returns 800 +
// log1p(exp(-800)) where exp(800) would overflow.
double softplus(double x) {
  return (x > 0.0 ? x : 0.0) + std::log1p(std::exp(-std::fabs(x)));
}

ParticipationTerms ParticipationMargin::at(double gain) const {
  ParticipationTerms t{};
  if (gain == -INFINITY) {
    t.share = 0.0;
    t.idleShare = 1.0;
    return t;
  }
  const double x = (gain - costMean) / costScale;
  // e = exp(-|x|) <= 1: p = 1 / (1 + e) above the location, e / (1 + e) below.
  const double e = std::exp(-std::fabs(x));
  const double small = e / (1.0 + e);
  const double large = 1.0 / (1.0 + e);
  t.share = x >= 0.0 ? large : small;
  t.idleShare = x >= 0.0 ? small : large;
  // Uses idleShare rather than 1 - share, so p (1 - p) stays accurate as p nears 1.
  t.slope = t.share * t.idleShare / costScale;
  t.curvature = t.slope * (t.idleShare - t.share) / costScale;
  t.surplus = costScale * softplus(x);
  return t;
}

double ParticipationMargin::expectedUtility(double workerUtility, double idleUtility) const {
  return idleUtility + at(workerUtility - idleUtility).surplus;
}

double ParticipationMargin::expectedUtilityAtThreshold(double workerUtility, double idleUtility,
                                                       double threshold) const {
  const ParticipationTerms f = at(threshold);
  return idleUtility + f.share * (workerUtility - idleUtility - threshold) + f.surplus;
}

}  // namespace optimal_tax
