// The root of a rising function by Newton steps held within a bracket: a
// step that would leave the bracket halves it instead, and the search ends
// where a step moves x by less than 1e-15 of it (or 1e-15 near zero) or the
// bracket closes to neighbouring doubles. Quantiles of distributions whose
// F and density are known, found to the last places.
#pragma once

#include <functional>

namespace optimal_tax {

// at(x, gap, slope) gives the function's value and slope at x. The root
// lies in [lo, hi]; x is the first trial, and with keepFirstBracket the
// first value does not narrow the bracket (a start that is itself one of
// its ends).
double bracketedNewtonRoot(double lo, double hi, double x, bool keepFirstBracket, int mostSteps,
                           const std::function<void(double, double&, double&)>& at);

}  // namespace optimal_tax
