/*
 * Evaluates the normal distribution function through erfc, keeping the lower tail relatively
 * accurate.
 */
#include "distributions/normal_probability.hpp"

#include <cmath>

namespace optimal_tax {

double normalProbabilityBelow(double x, double mean, double sd) {
  return 0.5 * std::erfc(-(x - mean) / (sd * std::sqrt(2.0)));
}

}  // namespace optimal_tax
