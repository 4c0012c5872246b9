// The standard normal distribution's quantile to full double precision.
//
//   z(q) solves Phi(z) = q,   Phi(z) = erfc(-z / sqrt 2) / 2,
//
// for the lower-tail probability q in (0, 1). A rational approximation in
// two regions (the tail through sqrt(-2 ln q), the centre through
// (q - 1/2)^2) comes within about 1e-9; two Halley steps on Phi(z) - q, with
// erfc taken from the C library (correct to about an ulp, relative, far
// into the tail), carry it to the last digits a double holds. Tested against
// a reference computed with sixty decimal digits.
#pragma once

namespace optimal_tax {

// z with Phi(z) = q, for 0 < q < 1; a NaN outside.
double normalQuantile(double q);

// The quantile at the midpoint of type i's band of N equal bands: the lower
// tail (i - 1/2)/N for the lower half of the types and, by symmetry, minus
// the quantile of the upper tail (N - i + 1/2)/N for the upper half, so that
// neither tail loses digits to a probability rounded near 1.
double bandMidpointQuantile(int i, int typeCount);

}  // namespace optimal_tax
