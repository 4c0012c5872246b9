// The types' bands of probability: equal ones as whole numbers give them,
// graded ones on a geometric ladder from a mass of 1e-6 at both ends, every
// band's midpoint held by its nearer tail, and the skills they place.
#include "distributions/type_bands.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "distributions/band_skill.hpp"

namespace optimal_tax {
namespace {

double sumOfWidths(const std::vector<TypeBand>& bands) {
  double sum = 0.0;
  for (const TypeBand& b : bands) {
    sum += b.width;
  }
  return sum;
}

TEST(TypeBands, EqualBandsAreTheWholeNumbersOwn) {
  const std::vector<TypeBand> bands = typeBands(7, false);
  ASSERT_EQ(bands.size(), 7u);
  for (int i = 1; i <= 7; ++i) {
    const TypeBand& b = bands[static_cast<std::size_t>(i - 1)];
    const int fromEnd = b.upperHalf ? 7 - i : i - 1;
    EXPECT_EQ(b.tail, (2.0 * fromEnd + 1.0) / 14.0) << i;
    EXPECT_EQ(b.width, 1.0 / 7.0);
  }
  EXPECT_FALSE(bands[2].upperHalf);
  EXPECT_TRUE(bands[4].upperHalf);
}

TEST(TypeBands, GradedBandsClimbALadderFromAMillionthAtBothEnds) {
  for (const int types : {40, 500, 2000, 100000}) {
    const std::vector<TypeBand> bands = typeBands(types, true);
    EXPECT_NEAR(sumOfWidths(bands), 1.0, 1e-11) << types;
    EXPECT_EQ(bands.front().width, kOutermostBand);
    EXPECT_EQ(bands.back().width, kOutermostBand);
    EXPECT_EQ(bands.back().tail, 0.5 * kOutermostBand);
    // Each ladder step one ratio wider (kLadderRatio, or more where N/4
    // steps of it would not reach the middle), the middle's bands no wider
    // than one more step, and the bands symmetric about the median.
    const double ratio = bands[1].width / bands[0].width;
    EXPECT_GE(ratio, kLadderRatio * (1.0 - 1e-12)) << types;
    for (std::size_t k = 1; k < bands.size() / 2; ++k) {
      const double step = bands[k].width / bands[k - 1].width;
      EXPECT_TRUE(std::fabs(step - ratio) < 1e-9 * ratio ||
                  (step >= 1.0 - 1e-12 && step <= ratio * (1.0 + 1e-9)))
          << types << " " << k << " " << step;
      EXPECT_DOUBLE_EQ(bands[k].width, bands[bands.size() - 1 - k].width);
    }
    // Each midpoint lies in its band: the tails of neighbours differ by half
    // of each's width.
    for (std::size_t k = 1; k < bands.size() / 2; ++k) {
      EXPECT_NEAR(bands[k].tail - bands[k - 1].tail, 0.5 * (bands[k].width + bands[k - 1].width),
                  1e-15);
    }
  }
}

TEST(TypeBands, GradedSkillsRiseAndReachFurtherIntoATail) {
  const LogNormalWithTail distribution(0.0, 0.5, 1.6, 0.99, 0.0);
  const int types = 2000;
  const std::vector<TypeBand> bands = typeBands(types, true);
  double below = 0.0;
  for (const TypeBand& b : bands) {
    const double skill = distribution.skillOfBand(b);
    EXPECT_GT(skill, below);
    below = skill;
  }
  // The top band's midpoint lies 5e-7 from the top: the Pareto tail's skill
  // there, against 1/(2N) for equal bands.
  const double top = distribution.skillOfBand(bands.back());
  EXPECT_NEAR(top, distribution.skillAtJoin() * std::pow(0.01 / 5e-7, 1.0 / 1.6), 1e-9 * top);
  EXPECT_GT(top, distribution.bandSkill(types, types));
  // A band of equal width places its skill where bandSkill does.
  const std::vector<TypeBand> equal = typeBands(types, false);
  for (const int i : {1, 700, 1000, 1001, 1990, 2000}) {
    EXPECT_NEAR(distribution.skillOfBand(equal[static_cast<std::size_t>(i - 1)]),
                distribution.bandSkill(i, types), 1e-13 * distribution.bandSkill(i, types))
        << i;
  }
}

}  // namespace
}  // namespace optimal_tax
