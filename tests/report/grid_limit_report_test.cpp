// The report's limits as the types grow: each figure's values are those of
// the economy run at N, 2N and 4N types, and economies whose types cannot
// be refined are refused before anything is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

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
