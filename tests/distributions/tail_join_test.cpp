// A Pareto tail joined smoothly to a log-normal and to a smoothed sample:
// the quantiles against the test's own integration of the blended density,
// the tail's closed form above the window, and a density of log skill,
// read off the quantiles of many types, that no longer jumps.
#include "distributions/tail_join.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "distributions/band_skill.hpp"
#include "distributions/normal_probability.hpp"
#include "distributions/normal_quantile.hpp"
#include "distributions/sample_distribution.hpp"

namespace optimal_tax {
namespace {

constexpr double kLogSd = 0.5;
constexpr double kIndex = 1.6;
constexpr double kFrom = 0.99;
constexpr double kWidth = 0.5;

double bandMidpoint(int i, int types) {
  return (2.0 * i - 1.0) / (2.0 * types);
}

// The blended density, written out: the log-normal's below the window, the
// tail's above it (mass `above` beyond the window's top x1), a quintic
// smoothstep between.
struct OwnBlend {
  double x0 = kLogSd * normalQuantile(kFrom);
  double lo = x0 - 0.5 * kWidth;
  double hi = x0 + 0.5 * kWidth;
  double above = 0.0;

  static double step(double t) {
    return t <= 0.0 ? 0.0 : t >= 1.0 ? 1.0 : t * t * t * (10.0 - 15.0 * t + 6.0 * t * t);
  }
  static double body(double x) {
    return std::exp(-0.5 * x * x / (kLogSd * kLogSd)) / (kLogSd * std::sqrt(2.0 * M_PI));
  }
  double density(double x, double mass) const {
    const double s = step((x - lo) / kWidth);
    return (1.0 - s) * body(x) + s * mass * kIndex * std::exp(-kIndex * (x - hi));
  }
  // int_lo^x of the density by Simpson's rule on 20,000 intervals.
  double integral(double x, double mass) const {
    const int intervals = 20000;
    const double h = (x - lo) / intervals;
    double sum = density(lo, mass) + density(x, mass);
    for (int k = 1; k < intervals; ++k) {
      sum += (k % 2 == 1 ? 4.0 : 2.0) * density(lo + k * h, mass);
    }
    return sum * h / 3.0;
  }
  OwnBlend() {
    // F(hi) + mass = 1, linear in the mass.
    const double start = normalProbabilityBelow(lo, 0.0, kLogSd);
    const double atZero = integral(hi, 0.0);
    const double perMass = integral(hi, 1.0) - atZero;
    above = (1.0 - start - atZero) / (1.0 + perMass);
  }
  double cdf(double x) const {
    return normalProbabilityBelow(lo, 0.0, kLogSd) + integral(x, above);
  }
};

TEST(TailJoin, QuantilesMeetTheTestsOwnIntegralAndTheTailsClosedFormAbove) {
  const OwnBlend own;
  const LogNormalWithTail joined(0.0, kLogSd, kIndex, kFrom, kWidth);
  const LogNormalWithTail plain(0.0, kLogSd, 0.0, 0.0, 0.0);
  const int types = 2000;
  int inWindow = 0;
  int aboveWindow = 0;
  for (int i = 1; i <= types; ++i) {
    const double p = bandMidpoint(i, types);
    const double x = std::log(joined.bandSkill(i, types));
    if (x < own.lo) {
      EXPECT_EQ(joined.bandSkill(i, types), plain.bandSkill(i, types)) << "type " << i;
    } else if (x <= own.hi) {
      ++inWindow;
      EXPECT_NEAR(own.cdf(x), p, 1e-12) << "type " << i;
    } else {
      ++aboveWindow;
      const double q = (2.0 * (types - i) + 1.0) / (2.0 * types);
      EXPECT_NEAR(x, own.hi + std::log(own.above / q) / kIndex, 1e-10) << "type " << i;
    }
  }
  EXPECT_GT(inWindow, 10);
  EXPECT_GT(aboveWindow, 3);
}

// The density of log skill between types i and i+1 of N, 1/N over their
// gap in log skill, for the types from probability `from` to 0.99 (above
// it the tail's density changes by a percent or more from one type to the
// next of 20,000).
std::vector<double> densities(const std::vector<double>& skills, double from) {
  const auto types = static_cast<double>(skills.size());
  std::vector<double> d;
  for (auto k = static_cast<std::size_t>(from * types);
       k + 1 < skills.size() && static_cast<double>(k) < 0.99 * types; ++k) {
    d.push_back(1.0 / types / (std::log(skills[k + 1]) - std::log(skills[k])));
  }
  return d;
}

double largestStep(const std::vector<double>& d) {
  double largest = 0.0;
  for (std::size_t k = 1; k < d.size(); ++k) {
    largest = std::max(largest, std::fabs(d[k] / d[k - 1] - 1.0));
  }
  return largest;
}

TEST(TailJoin, TheDensityNoLongerJumpsWhereTheTailJoins) {
  const int types = 100000;
  for (const double width : {0.0, kWidth}) {
    const LogNormalWithTail distribution(0.0, kLogSd, kIndex, kFrom, width);
    std::vector<double> skills;
    for (int i = 1; i <= types; ++i) {
      skills.push_back(distribution.bandSkill(i, types));
    }
    const double step = largestStep(densities(skills, 0.95));
    if (width == 0.0) {
      // The tail's a (1 - p0) against the log-normal's density at the join.
      const double jump = distribution.joinJump();
      EXPECT_NEAR(jump, -0.70, 0.01);
      EXPECT_GT(step, 0.4);  // differences of neighbours straddle the jump
    } else {
      EXPECT_EQ(distribution.joinJump(), 0.0);
      EXPECT_LT(step, 0.01);
    }
  }
}

TEST(TailJoin, ASmoothedSampleMeetsItsFittedTailSmoothly) {
  // A log-normal sample of 5,000 rows at its own quantiles.
  const int rows = 5000;
  std::vector<double> sample;
  for (int k = 1; k <= rows; ++k) {
    sample.push_back(std::exp(kLogSd * normalQuantile(bandMidpoint(k, rows))));
  }
  const std::vector<double> weights(rows, 1.0);
  const int types = 20000;
  for (const double width : {0.0, kWidth}) {
    const SampleDistribution d(sample, weights, -1.0, 0.95, width);
    ASSERT_TRUE(d.tailFitted());
    const std::vector<double> skills = d.bandSkills(types);
    for (int i = 1; i < types; ++i) {
      ASSERT_LT(skills[static_cast<std::size_t>(i - 1)], skills[static_cast<std::size_t>(i)]) << i;
    }
    const double step = largestStep(densities(skills, 0.9));
    if (width == 0.0) {
      ASSERT_TRUE(d.joinJump().has_value());
      EXPECT_GT(std::fabs(*d.joinJump()), 0.1);
      EXPECT_GT(step, 0.05);  // differences of neighbours straddle the jump
    } else {
      EXPECT_FALSE(d.joinJump().has_value());
      EXPECT_LT(step, 0.01);
    }
  }
}

}  // namespace
}  // namespace optimal_tax
