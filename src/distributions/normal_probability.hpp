// The probability a normal variable puts below x, in full:
//
//     P(X < x) = erfc(-(x - mu) / (sigma sqrt 2)) / 2,
//
// erfc from the C library (correct to about an ulp, relative, far into
// the lower tail). Unlike the tabulated distribution function of
// skills/normal_cdf.hpp, which the built-in economy's skills invert, this is
// the distribution itself.
#pragma once

namespace optimal_tax {

double normalProbabilityBelow(double x, double mean, double sd);

}  // namespace optimal_tax
