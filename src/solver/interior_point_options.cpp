/*
 * Checks each interior-point setting against its allowed range, in a fixed order, and returns the
 * message of the first one that fails, or nullopt when all pass. Because of that order a caller
 * sees only one problem at a time, even when several settings are out of range.
 */
#include "solver/interior_point_options.hpp"

#include <cmath>

namespace optimal_tax {

std::optional<std::string> InteriorPointOptions::check() const {
  // Excludes NaN, infinities and both 0 and 1 themselves.
  auto inOpenUnit = [](double value) { return std::isfinite(value) && value > 0.0 && value < 1.0; };
  if (!inOpenUnit(tolerance)) {
    return "the interior-point tolerance must lie strictly between 0 and 1";
  }
  // Equality with tolerance is allowed; the defaults 1e-10 and 1e-7 pass.
  if (!inOpenUnit(acceptableTolerance) || acceptableTolerance < tolerance) {
    return "the interior-point acceptable tolerance must lie between the tolerance and 1";
  }
  if (acceptableIterations < 1) {
    return "the interior-point acceptable iteration count must be at least 1";
  }
  if (maxIterations < 1) {
    return "the interior-point iteration limit must be at least 1";
  }
  if (stallIterations < 1) {
    return "the interior-point stall count must be at least 1";
  }
  // Together with the open-unit test the accepted range becomes (0, 0.5).
  if (!inOpenUnit(boundPush) || boundPush >= 0.5) {
    return "the interior-point bound push must lie strictly between 0 and 0.5";
  }
  // The barrier parameter has no upper bound here, only finite and positive.
  if (!inOpenUnit(startSlack) || !(std::isfinite(startBarrier) && startBarrier > 0.0)) {
    return "the interior-point start needs a slack in (0, 1) and a positive barrier parameter";
  }
  if (!inOpenUnit(secondStartSlack)) {
    return "the interior-point second start needs a slack in (0, 1)";
  }
  if (!inOpenUnit(fractionToBoundary)) {
    return "the interior-point fraction to the boundary must lie strictly between 0 and 1";
  }
  // A factor of exactly 1 is accepted.
  if (!(std::isfinite(residualGrowth) && residualGrowth >= 1.0)) {
    return "the interior-point residual growth must be at least 1";
  }
  if (!(std::isfinite(localError) && localError >= 0.0)) {
    return "the interior-point local error must be a non-negative number";
  }
  if (!inOpenUnit(smallestStep)) {
    return "the interior-point smallest step must lie strictly between 0 and 1";
  }
  // Zero is accepted; the default 1e-8 lies well inside [0, 1e-3).
  if (!(std::isfinite(regularisation) && regularisation >= 0.0 && regularisation < 1e-3)) {
    return "the interior-point regularisation must lie in [0, 1e-3)";
  }
  if (!(std::isfinite(dualRegularisation) && dualRegularisation >= 0.0 &&
        dualRegularisation < 1e-3)) {
    return "the interior-point dual regularisation must lie in [0, 1e-3)";
  }
  return std::nullopt;
}

}  // namespace optimal_tax
