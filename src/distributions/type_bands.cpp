#include "distributions/type_bands.hpp"

#include <cmath>

namespace optimal_tax {

namespace {

// Ladder bands a side, their ratio, and the middle's width.
struct Ladder {
  int steps = 0;
  double ratio = kLadderRatio;
  double covered = 0.0;  // S: the probability the ladder of one side covers
  double middleWidth = 0.0;
};

Ladder withSteps(int steps, double ratio, int typeCount) {
  const double covered = kOutermostBand * (std::pow(ratio, steps) - 1.0) / (ratio - 1.0);
  return {steps, ratio, covered, (1.0 - 2.0 * covered) / (typeCount - 2 * steps)};
}

// The smallest K whose next band would be as wide as the middle's; where
// N/4 steps of kLadderRatio do not reach it, N/4 steps of the ratio that
// does (found by bisection), so that the ladder meets the middle smoothly.
Ladder ladderOf(int typeCount) {
  const int most = typeCount / 4;
  for (int k = 1; k <= most; ++k) {
    const Ladder ladder = withSteps(k, kLadderRatio, typeCount);
    if (kOutermostBand * std::pow(kLadderRatio, k) >= ladder.middleWidth) {
      return ladder;
    }
  }
  double lo = kLadderRatio;
  double hi = 1e6;
  for (int iteration = 0; iteration < 200; ++iteration) {
    const double middle = 0.5 * (lo + hi);
    const Ladder ladder = withSteps(most, middle, typeCount);
    // Past the ratio that reaches the middle's width the ladder would cover
    // more than the middle leaves (a width below zero): that too is beyond.
    const bool reaches = !(ladder.middleWidth > 0.0) ||
                         kOutermostBand * std::pow(middle, most) >= ladder.middleWidth;
    (reaches ? hi : lo) = middle;
  }
  return withSteps(most, hi, typeCount);
}

}  // namespace

std::vector<TypeBand> typeBands(int typeCount, bool graded) {
  std::vector<TypeBand> bands(static_cast<std::size_t>(typeCount));
  const Ladder ladder = graded && kOutermostBand < 1.0 / typeCount && typeCount >= 4
                            ? ladderOf(typeCount)
                            : Ladder{0, kLadderRatio, 0.0, 1.0 / typeCount};
  // From the nearer end: the band's distance from it in types, and the
  // probability that lies between that end and the band.
  for (int i = 1; i <= typeCount; ++i) {
    const bool upper = 2 * i > typeCount;
    const int fromEnd = upper ? typeCount - i : i - 1;  // bands between it and its end
    TypeBand& band = bands[static_cast<std::size_t>(i - 1)];
    band.upperHalf = upper;
    if (fromEnd < ladder.steps) {
      band.width = kOutermostBand * std::pow(ladder.ratio, fromEnd);
      const double beyond =
          kOutermostBand * (std::pow(ladder.ratio, fromEnd) - 1.0) / (ladder.ratio - 1.0);
      band.tail = beyond + 0.5 * band.width;
    } else if (ladder.steps == 0) {
      // Equal bands: from whole numbers, rounded once.
      band.width = 1.0 / typeCount;
      band.tail = (2.0 * fromEnd + 1.0) / (2.0 * typeCount);
    } else {
      band.width = ladder.middleWidth;
      band.tail = ladder.covered + (fromEnd - ladder.steps + 0.5) * ladder.middleWidth;
    }
  }
  return bands;
}

}  // namespace optimal_tax
