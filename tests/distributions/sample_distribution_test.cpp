// A sample's distribution: the kernel-smoothed quantile against the
// smoothed distribution function summed over every row and against the
// closed form of a single row; Silverman's bandwidth under weights and
// repetition; the Hill index of an exact Pareto sample and its splice.
#include "distributions/sample_distribution.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "distributions/normal_quantile.hpp"

namespace optimal_tax {
namespace {

// Every kernel summed, none skipped.
double fullSmoothedCdf(const std::vector<double>& skills, const std::vector<double>& weights,
                       double h, double skill) {
  double below = 0.0;
  double total = 0.0;
  for (std::size_t k = 0; k < skills.size(); ++k) {
    const double z = (std::log(skill) - std::log(skills[k])) / h;
    below += weights[k] * 0.5 * std::erfc(-z / std::numbers::sqrt2);
    total += weights[k];
  }
  return below / total;
}

TEST(SampleDistribution, OneRowSmoothedIsALogNormalAroundIt) {
  // F(x) = Phi((x - ln s) / h): the quantile of p is s exp(h z_p).
  const SampleDistribution d({2.0}, {1.0}, 0.3, 0.0, 0.0);
  for (double p : {0.001, 0.1, 0.5, 0.77, 0.999}) {
    EXPECT_NEAR(d.quantile(p), 2.0 * std::exp(0.3 * normalQuantile(p)), 1e-12) << p;
  }
}

TEST(SampleDistribution, SmoothedQuantilesInvertTheWholeSum) {
  std::vector<double> skills;
  std::vector<double> weights;
  for (int k = 1; k <= 400; ++k) {
    skills.push_back(std::exp(0.01 * k * (k % 7 == 0 ? 1.3 : 1.0)));
    weights.push_back(1.0 + (k % 5));
  }
  std::sort(skills.begin(), skills.end());
  const SampleDistribution d(skills, weights, -1.0, 0.0, 0.0);
  EXPECT_GT(d.bandwidth(), 0.0);
  // Each type alone, and all in order from the one below: both the root of
  // the sum over every row (which the bins' moments stand in for).
  const std::vector<double> inOrder = d.bandSkills(50);
  for (int i = 1; i <= 50; ++i) {
    const double p = (2.0 * i - 1.0) / 100.0;
    EXPECT_NEAR(fullSmoothedCdf(skills, weights, d.bandwidth(), d.bandSkill(i, 50)), p, 1e-14)
        << "type " << i;
    EXPECT_NEAR(inOrder[static_cast<std::size_t>(i - 1)] / d.bandSkill(i, 50), 1.0, 1e-14)
        << "type " << i;
  }
}

TEST(SampleDistribution, BinsOfManyRowsSumAsTheRowsDo) {
  // 6,000 rows of a log-normal, a narrow given bandwidth: each bin of the
  // kernel holds dozens of rows, whose moments must sum as they do.
  std::vector<double> skills;
  std::vector<double> weights;
  for (int j = 1; j <= 6000; ++j) {
    skills.push_back(std::exp(0.3 * normalQuantile((j - 0.5) / 6000.0)));
    weights.push_back(j % 3 == 0 ? 2.5 : 1.0);
  }
  const SampleDistribution d(skills, weights, 0.02, 0.0, 0.0);
  const std::vector<double> inOrder = d.bandSkills(40);
  for (int i = 1; i <= 40; ++i) {
    EXPECT_NEAR(fullSmoothedCdf(skills, weights, 0.02, inOrder[static_cast<std::size_t>(i - 1)]),
                (2.0 * i - 1.0) / 80.0, 1e-14)
        << "type " << i;
  }
}

TEST(SampleDistribution, SilvermanCountsTheSampleByItsEffectiveSize) {
  std::vector<double> logs;
  std::vector<double> ones;
  for (int k = 0; k < 200; ++k) {
    logs.push_back(std::sin(k * 1.7) + 0.01 * k);
    ones.push_back(1.0);
  }
  std::sort(logs.begin(), logs.end());
  const double h = SampleDistribution::silvermanBandwidth(logs, ones);
  // Weights all alike: the same sample.
  EXPECT_DOUBLE_EQ(SampleDistribution::silvermanBandwidth(logs, std::vector<double>(200, 7.0)), h);
  // Every row twice: twice the rows, the same spread, h smaller by 2^(1/5).
  std::vector<double> twice;
  for (double x : logs) {
    twice.push_back(x);
    twice.push_back(x);
  }
  EXPECT_NEAR(SampleDistribution::silvermanBandwidth(twice, std::vector<double>(400, 1.0)),
              h * std::pow(2.0, -0.2), 1e-12);
}

TEST(SampleDistribution, HillFindsTheIndexOfAParetoSampleAndSplicesIt) {
  // Exact Pareto quantiles of index 1.6 above 1: the Hill estimate above
  // any threshold is the index, to the discreteness of the sample.
  std::vector<double> skills;
  const int rows = 200000;
  for (int j = 1; j <= rows; ++j) {
    skills.push_back(std::pow(1.0 - (j - 0.5) / rows, -1.0 / 1.6));
  }
  const std::vector<double> weights(rows, 1.0);
  const SampleDistribution d(skills, weights, 0.0, 0.9, 0.0);
  ASSERT_TRUE(d.tailFitted());
  EXPECT_NEAR(d.tail().index, 1.6, 0.01);
  EXPECT_NEAR(d.tail().standardError, 1.6 / std::sqrt(0.1 * rows), 1e-3);
  // The splice: above p0 the skill of p is u ((1 - p0)/(1 - p))^(1/a).
  const double u = d.tail().threshold;
  EXPECT_NEAR(u, std::pow(0.1, -1.0 / 1.6), 1e-4);
  EXPECT_DOUBLE_EQ(d.quantile(0.99), u * std::pow(0.1 / (1.0 - 0.99), 1.0 / d.tail().index));
  // Double weights on every row: the same index.
  const SampleDistribution heavier(skills, std::vector<double>(rows, 2.0), 0.0, 0.9, 0.0);
  EXPECT_DOUBLE_EQ(heavier.tail().index, d.tail().index);
}

}  // namespace
}  // namespace optimal_tax
