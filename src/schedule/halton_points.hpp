// Points spread evenly over the unit box [0, 1]^d, deterministically: the
// Halton sequence, whose k-th point has in coordinate j the radical
// inverse of k in the j-th prime base (k = 123 in base 2 is 1111011, read
// backwards after the point: 0.1101111 in binary). Its first points fill the
// box far more evenly than as many random ones, so a few of them already
// look into every corner of a search's space.
#pragma once

#include <vector>

namespace optimal_tax {

// The most coordinates a point has (the primes the sequence uses).
inline constexpr int kHaltonDimensions = 16;

// The k-th point (k >= 1) of dimension d (1..kHaltonDimensions).
std::vector<double> haltonPoint(int k, int d);

}  // namespace optimal_tax
