// Bootstrap replicates of a sample: each a fixed draw of its seed and
// number, uniform over the rows, and bands that cover what a far larger
// sample says: of 100 samples of 1,000 skills drawn from a log-normal, the
// 90 % band of the optimum's rate at the median skill contains the
// population's own rate in at least 85.
#include "sweep/bootstrap_sample.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "distributions/normal_quantile.hpp"
#include "model/schedule_rates.hpp"
#include "pipeline/model_run.hpp"
#include "solver/solve_optimum.hpp"

namespace optimal_tax {
namespace {

TEST(BootstrapSample, EachReplicateIsAFixedUniformDrawOfItsSeedAndNumber) {
  const std::size_t rows = 1000;
  const std::vector<std::size_t> first = replicateRows(rows, 7, 1);
  EXPECT_EQ(first, replicateRows(rows, 7, 1)) << "drawn again, the same rows";
  EXPECT_NE(first, replicateRows(rows, 7, 2));
  EXPECT_NE(first, replicateRows(rows, 8, 1));
  ASSERT_EQ(first.size(), rows);
  // Over many replicates every row is drawn about once a replicate: counts
  // within 5 standard deviations of their mean, and about 1 - 1/e of the
  // rows in each replicate.
  std::vector<int> counts(rows, 0);
  const int replicates = 400;
  for (int r = 1; r <= replicates; ++r) {
    const std::vector<std::size_t> drawn = replicateRows(rows, 7, r);
    std::vector<bool> seen(rows, false);
    for (const std::size_t row : drawn) {
      ASSERT_LT(row, rows);
      ++counts[row];
      seen[row] = true;
    }
    const auto distinct = std::count(seen.begin(), seen.end(), true);
    EXPECT_NEAR(static_cast<double>(distinct) / rows, 1.0 - std::exp(-1.0), 0.05);
  }
  for (const int count : counts) {
    EXPECT_NEAR(count, replicates, 5.0 * std::sqrt(replicates));
  }
}

TEST(BootstrapSample, OnlyASampleCanBeDrawnAgain) {
  Economy economy;
  EXPECT_NE(bootstrapRefusal(economy).find("a distribution"), std::string::npos);
  economy.skills.levels = {1.0, 2.0};
  EXPECT_NE(bootstrapRefusal(economy).find("skills.levels"), std::string::npos);
  economy.skills.levels.clear();
  economy.skills.file = "skills.csv";
  EXPECT_EQ(bootstrapRefusal(economy), "");
}

constexpr int kTypes = 15;
constexpr double kLogSd = 0.5;

// The optimum's marginal rate at the median type (type 8 of 15 stands at
// probability 1/2), or none.
std::optional<double> medianRate(const Economy& economy) {
  const auto run = std::make_unique<ModelRun>(economy, false);
  if (computeModel(*run) != RunStatus::Completed) {
    return std::nullopt;
  }
  const OptimumResult optimum = solveSecondBest(*run);
  if (optimum.status != OptimumStatus::Solved) {
    return std::nullopt;
  }
  const TypeIndex median = (kTypes + 1) / 2;
  return marginalWedge(optimum.allocation.c[median], optimum.allocation.z[median], run->n[median],
                       *run->model.preferences);
}

Economy sampleEconomy(std::vector<double> skills) {
  std::sort(skills.begin(), skills.end());
  Economy economy;
  economy.skills.file = "skills.csv";
  economy.skills.sample = SkillSample{skills, std::vector<double>(skills.size(), 1.0)};
  economy.skills.types = kTypes;
  return economy;
}

TEST(BootstrapSample, BandsOfTheMedianRateCoverThePopulationsRate) {
  // The population's: its types at the exact band-midpoint quantiles.
  Economy population;
  for (int i = 1; i <= kTypes; ++i) {
    population.skills.levels.push_back(
        std::exp(kLogSd * normalQuantile((2.0 * i - 1.0) / (2.0 * kTypes))));
  }
  const std::optional<double> truth = medianRate(population);
  ASSERT_TRUE(truth.has_value());
  const int samples = 100;
  const int replicates = 40;
  int covered = 0;
  for (int s = 1; s <= samples; ++s) {
    std::mt19937_64 generator(static_cast<std::uint64_t>(s));
    std::vector<double> skills;
    for (int k = 0; k < 1000; ++k) {
      const double u = (static_cast<double>(generator() >> 11) + 0.5) / 9007199254740992.0;
      skills.push_back(std::exp(kLogSd * normalQuantile(u)));
    }
    const Economy economy = sampleEconomy(std::move(skills));
    std::vector<double> rates;
    for (int r = 1; r <= replicates; ++r) {
      std::string why;
      const std::optional<Economy> drawn =
          replicateEconomy(economy, static_cast<std::uint64_t>(s), r, why);
      ASSERT_TRUE(drawn.has_value()) << why;
      if (const std::optional<double> rate = medianRate(*drawn)) {
        rates.push_back(*rate);
      }
    }
    ASSERT_GE(rates.size(), static_cast<std::size_t>(replicates - 2)) << "sample " << s;
    std::sort(rates.begin(), rates.end());
    const auto at = [&](double p) {
      const double position = p * static_cast<double>(rates.size() - 1);
      const auto below = static_cast<std::size_t>(position);
      const double share = position - static_cast<double>(below);
      return below + 1 < rates.size() ? rates[below] + share * (rates[below + 1] - rates[below])
                                      : rates.back();
    };
    covered += (at(0.05) <= *truth && *truth <= at(0.95)) ? 1 : 0;
  }
  EXPECT_GE(covered, 85) << "of " << samples;
}

}  // namespace
}  // namespace optimal_tax
