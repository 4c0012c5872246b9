// The report's limits as the types grow: each figure's values are those of
// the economy run at N, 2N and 4N types, and economies whose types cannot
// be refined are refused before anything is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "distributions/normal_quantile.hpp"
#include "support/report_in_process.hpp"
#include "support/scratch_directory.hpp"

namespace optimal_tax {
namespace {

using Outcome = testing::ReportOutcome;

class LimitReport : public testing::ScratchDirectory {
 protected:
  Outcome report(std::vector<std::string> more, const std::string& economy = "economy.toml") {
    std::vector<std::string> args = {"--economy", (dir_ / economy).string(), "--output-dir",
                                     (dir_ / "out").string(), "--no-refinement"};
    args.insert(args.end(), more.begin(), more.end());
    return testing::runReportWith(std::move(args));
  }
  void economy(const std::string& name, int types) {
    std::ofstream(dir_ / name) << "[skills]\ntypes = " << types << "\nquantiles = \"exact\"\n";
  }
};

TEST_F(LimitReport, EachFigureIsTheRunsAtTwiceAndFourTimesTheTypes) {
  economy("economy.toml", 40);
  economy("twice.toml", 80);
  std::ofstream(dir_ / "flat.toml") << "name = \"flat\"\nform = \"brackets\"\nthresholds = [0]\n"
                                       "rates = [0.25]\nbalance = \"grant\"\n";
  const std::vector<std::string> schedule = {"--schedule", (dir_ / "flat.toml").string()};
  std::vector<std::string> limited = schedule;
  limited.insert(limited.end(), {"--limit", "--json"});
  const Outcome outcome = report(limited);
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const nlohmann::json json = nlohmann::json::parse(outcome.out);
  const nlohmann::json& limit = json["limit"];
  EXPECT_EQ(limit["types"], nlohmann::json({40, 80, 160}));
  for (const char* name : {"optimum.gain", "optimum.marginal_rate.p50", "optimum.marginal_rate.p99",
                           "first_best.gap", "schedules.flat.gain", "schedules.flat.reform_surplus",
                           "schedules.flat.implied_marginal_weight.p50"}) {
    ASSERT_TRUE(limit["figures"].contains(name)) << name;
    const nlohmann::json& f = limit["figures"][name];
    for (const char* key : {"values", "order", "limit", "error", "converges"}) {
      EXPECT_TRUE(f.contains(key)) << name << " " << key;
    }
  }
  // At N the figure is the summary's own; at 2N that of the economy run
  // at twice the types.
  const nlohmann::json& gain = limit["figures"]["optimum.gain"]["values"];
  EXPECT_EQ(gain[0], json["consumption_equivalent"]["optimum"]);
  std::vector<std::string> twice = schedule;
  twice.push_back("--json");
  const Outcome atTwice = report(twice, "twice.toml");
  ASSERT_EQ(atTwice.status, 0) << atTwice.err;
  const nlohmann::json doubled = nlohmann::json::parse(atTwice.out);
  EXPECT_EQ(gain[1], doubled["consumption_equivalent"]["optimum"]);
  EXPECT_EQ(limit["figures"]["schedules.flat.gain"]["values"][1],
            doubled["schedules"][0]["consumption_equivalent_to_optimum"]);
}

// A flat tax t under no-income-effect preferences, u = c - l^(1+1/e)/(1+1/e),
// on log-normal skills: the weights that make it optimal in the continuum
// follow from inverting the optimal-rate formula,
//     g(n) = 1 - (e / (1 + e)) (t / (1 - t)) (ln n - mu) / sigma^2,
// and the limit of the reform's implied marginal weights meets them.
TEST_F(LimitReport, FlatTaxWeightsMeetTheirContinuumValue) {
  std::ofstream(dir_ / "economy.toml")
      << "[skills]\ntypes = 1000\nquantiles = \"exact\"\nlog_sd = 0.5\n"
         "[preferences]\nform = \"no-income-effect\"\nconsumption_curvature = 0\n"
         "labour_elasticity = 0.5\nmax_hours = 100\n";
  std::ofstream(dir_ / "flat.toml") << "name = \"flat\"\nform = \"brackets\"\nthresholds = [0]\n"
                                       "rates = [0.25]\nbalance = \"grant\"\n";
  const Outcome outcome =
      report({"--schedule", (dir_ / "flat.toml").string(), "--limit", "--json"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const nlohmann::json figures = nlohmann::json::parse(outcome.out)["limit"]["figures"];
  const double e = 0.5;
  const double t = 0.25;
  const double sigma = 0.5;
  for (const int percent : {5, 10, 25, 50, 75, 90, 95}) {
    const double logSkill = sigma * normalQuantile(percent / 100.0);
    const double continuum = 1.0 - (e / (1.0 + e)) * (t / (1.0 - t)) * logSkill / (sigma * sigma);
    const nlohmann::json& f =
        figures["schedules.flat.implied_marginal_weight.p" + std::to_string(percent)];
    EXPECT_NEAR(f["limit"].get<double>(), continuum, 1e-5) << "p" << percent;
    // Closer than the value at 1,000 types, where that is off at all.
    const double atN = f["values"][0].get<double>();
    if (std::fabs(atN - continuum) > 1e-8) {
      EXPECT_LT(std::fabs(f["limit"].get<double>() - continuum), 0.1 * std::fabs(atN - continuum))
          << "p" << percent;
    }
  }
}

// The continuum optimum of u = ln(c - l^(1+1/e)/(1+1/e)) on log-normal
// skills (log sd sigma, median 1), utilitarian, raising nothing: the fixed
// point of the optimal-rate formula without income effects,
//     t/(1 - t) = (1 + 1/e) (int_n^inf (1 - g(m)) f(m) dm) / (n f(n)),
//     g(m) = U'(x(m)) / mean U'(x),  x = c - v(l),
// with hours l = ((1 - t) n)^e, x rising by dx/d ln n = l^(1+1/e) and the
// budget int (z - c) f = 0 fixing its level; on the quantiles of `points`
// bands. Its rate at each quantile asked for.
std::vector<double> continuumRates(double e, double sigma, int points,
                                   const std::vector<double>& quantiles) {
  const auto m = static_cast<std::size_t>(points);
  std::vector<double> p(m), logSkill(m), densityTimesSkill(m), rate(m, 0.3);
  for (std::size_t k = 0; k < m; ++k) {
    p[k] = (static_cast<double>(k) + 0.5) / points;
    const double q = normalQuantile(p[k]);
    logSkill[k] = sigma * q;
    densityTimesSkill[k] = std::exp(-0.5 * q * q) / std::sqrt(2.0 * M_PI) / sigma;
  }
  std::vector<double> hours(m), x(m), g(m), next(m);
  for (int iteration = 0; iteration < 5000; ++iteration) {
    double budget = 0.0;
    double rise = 0.0;
    for (std::size_t k = 0; k < m; ++k) {
      hours[k] = std::pow((1.0 - rate[k]) * std::exp(logSkill[k]), e);
      const double slope = std::pow(hours[k], 1.0 + 1.0 / e);
      if (k > 0) {
        const double before = std::pow(hours[k - 1], 1.0 + 1.0 / e);
        rise += 0.5 * (slope + before) * (logSkill[k] - logSkill[k - 1]);
      }
      x[k] = rise;
      const double income = std::exp(logSkill[k]) * hours[k];
      budget += (income - slope / (1.0 + 1.0 / e) - rise) / points;
    }
    double meanMarginal = 0.0;
    for (std::size_t k = 0; k < m; ++k) {
      x[k] += budget;
      meanMarginal += 1.0 / x[k] / points;
    }
    double tail = 0.0;
    double largest = 0.0;
    for (std::size_t k = m; k-- > 0;) {
      g[k] = 1.0 / x[k] / meanMarginal;
      const double above = tail + 0.5 * (1.0 - g[k]) / points;
      tail += (1.0 - g[k]) / points;
      const double ratio = (1.0 + 1.0 / e) * above / densityTimesSkill[k];
      next[k] = ratio / (1.0 + ratio);
      largest = std::max(largest, std::fabs(next[k] - rate[k]));
    }
    for (std::size_t k = 0; k < m; ++k) {
      rate[k] = 0.5 * (rate[k] + next[k]);
    }
    if (largest < 1e-12) {
      break;
    }
  }
  std::vector<double> at;
  for (const double q : quantiles) {
    const auto k = static_cast<std::size_t>(std::lower_bound(p.begin(), p.end(), q) - p.begin());
    const double share = (q - p[k - 1]) / (p[k] - p[k - 1]);
    at.push_back(rate[k - 1] + share * (rate[k] - rate[k - 1]));
  }
  return at;
}

TEST_F(LimitReport, OptimumRatesMeetTheContinuumOptimum) {
  std::ofstream(dir_ / "economy.toml")
      << "[skills]\ntypes = 1000\nquantiles = \"exact\"\nlog_sd = 0.5\n"
         "[preferences]\nform = \"no-income-effect\"\nconsumption_curvature = 1\n"
         "labour_elasticity = 0.5\nmax_hours = 100\n";
  const Outcome outcome = report({"--limit", "--json"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const nlohmann::json figures = nlohmann::json::parse(outcome.out)["limit"]["figures"];
  const std::vector<double> continuum = continuumRates(0.5, 0.5, 100000, {0.5, 0.99});
  const char* names[] = {"optimum.marginal_rate.p50", "optimum.marginal_rate.p99"};
  for (std::size_t k = 0; k < 2; ++k) {
    const nlohmann::json& f = figures[names[k]];
    const double atN = f["values"][0].get<double>();
    const double limit = f["limit"].get<double>();
    EXPECT_LT(std::fabs(limit - continuum[k]), std::fabs(atN - continuum[k]) / 5.0)
        << names[k] << ": at 1,000 types " << atN << ", limit " << limit << ", continuum "
        << continuum[k];
  }
}

TEST_F(LimitReport, TypesThatCannotBeRefinedAreRefused) {
  economy("economy.toml", 20);
  std::ofstream(dir_ / "levels.toml") << "[skills]\nlevels = [0.5, 1.0, 1.5]\n";
  const testing::RefusalCase cases[] = {
      {"levels", "levels.toml", {"--limit"}, "skills.levels"},
      {"no optimum", "economy.toml", {"--limit", "--no-optimum"}, "--no-optimum"},
      {"a sweep", "economy.toml", {"--limit", "--sweep", "skills.log_sd=0.3,0.4"}, "sweep"},
  };
  for (const testing::RefusalCase& c : cases) {
    testing::expectRefused(report(c.more, c.economy), c.why, c.message, dir_ / "out");
  }
}

}  // namespace
}  // namespace optimal_tax
