// The bands of probability the types of a distribution stand for.
//
// Uniform: type i of N stands for the band ((i - 1)/N, i/N), of mass 1/N.
// Graded: the bands of the top and of the bottom climb a geometric ladder
// towards the middle, the outermost of width kOutermostBand and each next
// kLadderRatio times wider, until a band as wide as the middle's is
// reached; the middle's bands share what is left evenly. K ladder bands a
// side, the smallest K with
//     kOutermostBand kLadderRatio^K >= (1 - 2 S_K) / (N - 2 K),
//     S_K = kOutermostBand (kLadderRatio^K - 1) / (kLadderRatio - 1),
// at most N/4 a side (where N/4 steps of kLadderRatio do not reach the
// middle's width, N/4 steps of the ratio that does). The top type then
// stands for a mass of 1e-6 of the
// population instead of 1/N: the thin top of a Pareto tail, where a few
// types at 1/N each carry much of the income, is resolved without
// millions of types. The solver takes the unequal masses as they are.
//
// A band's midpoint is held as the probability below it where it lies in
// the lower half and as the probability above it in the upper half, each
// from small numbers, so that no digit of a tail is lost to a probability
// rounded near 1.
#pragma once

#include <vector>

namespace optimal_tax {

inline constexpr double kOutermostBand = 1e-6;
inline constexpr double kLadderRatio = 1.25;

struct TypeBand {
  bool upperHalf = false;
  // The probability below the midpoint (lower half) or above it (upper half).
  double tail = 0.5;
  double width = 0.0;  // the band's mass, a share of the population
};

// The bands of types 1..N (index 0 for type 1).
std::vector<TypeBand> typeBands(int typeCount, bool graded);

}  // namespace optimal_tax
