// The report's limits as the types grow: each figure's values are those of
// the economy run at N, 2N and 4N types, and economies whose types cannot
// be refined are refused before anything is written.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "distributions/normal_quantile.hpp"
#include "support/report_in_process.hpp"
#include "support/scratch_directory.hpp"

namespace optimal_tax {
namespace {

namespace fs = std::filesystem;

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
  const Outcome outcome = report({"--schedule", (dir_ / "flat.toml").string(), "--limit", "--json"});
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

TEST_F(LimitReport, TypesThatCannotBeRefinedAreRefused) {
  economy("economy.toml", 20);
  std::ofstream(dir_ / "levels.toml") << "[skills]\nlevels = [0.5, 1.0, 1.5]\n";
  struct Case {
    const char* why;
    const char* economy;
    std::vector<std::string> more;
    const char* message;
  };
  const Case cases[] = {
      {"levels", "levels.toml", {"--limit"}, "skills.levels"},
      {"no optimum", "economy.toml", {"--limit", "--no-optimum"}, "--no-optimum"},
      {"a sweep", "economy.toml", {"--limit", "--sweep", "skills.log_sd=0.3,0.4"}, "sweep"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = report(c.more, c.economy);
    EXPECT_EQ(outcome.status, 2) << c.why;
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << c.why << ": " << outcome.err;
    EXPECT_EQ(outcome.out, "") << c.why;
    EXPECT_FALSE(fs::exists(dir_ / "out")) << c.why;
  }
}

}  // namespace
}  // namespace optimal_tax
