/*
 * Checks each solver setting in turn and returns a message naming the first one out of range, or
 * none when every setting passes; tests and checks run in a fixed order, so with several faults
 * only the first is reported.
 */
#include "solver/solver_options.hpp"

#include <cmath>

namespace optimal_tax {

std::optional<std::string> SolverOptions::check() const {
  // Zero, negatives, NaN and infinity all fail: infinity alone would pass "value > 0.0" without
  // the isfinite test.
  auto positive = [](double value) { return std::isfinite(value) && value > 0.0; };
  if (!positive(tolerance)) {
    return "tolerance must be a positive number";
  }
  // The looser tolerance may not be tighter than the strict one; the defaults, 1e-7 against 1e-10,
  // pass.
  if (!positive(acceptableTolerance) || acceptableTolerance < tolerance) {
    return "acceptableTolerance must be positive and at least tolerance";
  }
  if (maxIterations < 0) {
    return "maxIterations must not be negative";
  }
  if (bandIterationLimit < 0) {
    return "bandIterationLimit must not be negative";
  }
  if (!positive(constraintTolerance)) {
    return "constraintTolerance must be a positive number";
  }
  // Zero is allowed here, unlike the settings above, and is the default: bounds held exactly.
  if (!std::isfinite(boundRelaxFactor) || boundRelaxFactor < 0.0) {
    return "boundRelaxFactor must be 0 or more";
  }
  if (!positive(initialBarrier)) {
    return "initialBarrier must be a positive number";
  }
  if (!positive(boundPush) || boundPush > 0.5) {
    return "boundPush must lie above 0 and at most 0.5";
  }
  // Only 0 and 2 to 7 pass; the default, 6, is among them.
  if (linearSystemOrdering < 0 || linearSystemOrdering > 7 || linearSystemOrdering == 1) {
    return "linearSystemOrdering must be one of MUMPS's orderings 0 and 2 to 7";
  }
  if (workspaceMarginPercent < 0) {
    return "workspaceMarginPercent must not be negative";
  }
  if (minRefinementSteps < 0) {
    return "minRefinementSteps must not be negative";
  }
  return std::nullopt;
}

}  // namespace optimal_tax
