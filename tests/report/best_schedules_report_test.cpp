// The report's best schedules of simple forms: what it prints and writes
// for each, the schedule file it writes loading back as the same schedule,
// and the forms and limits it refuses before writing anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/report_in_process.hpp"
#include "support/scratch_directory.hpp"

namespace optimal_tax {
namespace {

namespace fs = std::filesystem;

using Outcome = testing::ReportOutcome;

// Every run in this file goes through here; the outcome's status, out and err are all the tests
// read, and out is parsed as JSON whenever --json is passed.
Outcome report(std::vector<std::string> args) {
  return testing::runReportWith(std::move(args));
}

// Each test starts from a scratch directory dir_ holding economy.toml, with 24 skill types at
// exact quantiles, and today.toml, a schedule named "today" with two brackets, rates 0.15 and 0.3,
// a grant of 0.08 and balance = "grant".
class BestReport : public testing::ScratchDirectory {
 protected:
  void SetUp() override {
    testing::ScratchDirectory::SetUp();
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before any report reads it.
    std::ofstream(dir_ / "economy.toml") << "[skills]\ntypes = 24\nquantiles = \"exact\"\n";
    std::ofstream(dir_ / "today.toml")
        << "name = \"today\"\nform = \"brackets\"\nthresholds = [0, 0.5]\n"
           "rates = [0.15, 0.3]\ngrant = 0.08\nbalance = \"grant\"\n";
  }
  // Puts --economy (a file in dir_, economy.toml unless another is named) and --output-dir
  // dir_/out ahead of the test's own arguments, so every run writes its files under dir_/out.
  std::vector<std::string> args(std::vector<std::string> more,
                                const char* economy = "economy.toml") const {
    std::vector<std::string> all = {"--economy", (dir_ / economy).string(), "--output-dir",
                                    (dir_ / "out").string()};
    all.insert(all.end(), more.begin(), more.end());
    return all;
  }
  // Returns the file's whole text; a file that cannot be opened gives an empty string, so a
  // missing file shows up as failed find checks.
  std::string read(const fs::path& file) const {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(BestReport, EachFormHasItsSectionEntryFileColumnsAndLine) {
  // The --best flags come out in json["best"] in the order given, which the stems below and the
  // index checks after the loop rely on; schedule:today names the schedule passed with --schedule.
  const Outcome outcome =
      report(args({"--schedule", (dir_ / "today.toml").string(), "--best", "flat", "--best",
                   "brackets:2", "--best", "power", "--best", "schedule:today", "--allocation",
                   (dir_ / "a.csv").string(), "--json"}));
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const nlohmann::json json = nlohmann::json::parse(outcome.out);
  ASSERT_EQ(json["best"].size(), 4u);
  // Each stem is "best-" followed by the form with its colon turned into a hyphen, so brackets:2
  // becomes best-brackets-2.
  const char* stems[] = {"best-flat", "best-brackets-2", "best-power", "best-schedule-today"};
  // Starts far below any welfare so that flat, the first entry, passes the ordering check without
  // a predecessor.
  double previous = -1e300;
  for (std::size_t k = 0; k < 4; ++k) {
    const nlohmann::json& b = json["best"][k];
    EXPECT_EQ(b["status"], "found") << b.dump();
    for (const char* key : {"form", "parameters", "welfare", "gain", "share_of_optimum_gain",
                            "starts", "starts_at_best", "limits_binding", "revenue_per_type"}) {
      EXPECT_TRUE(b.contains(key)) << key;
    }
    // No form beats the optimum, and each raises what the economy requires.
    EXPECT_LE(b["share_of_optimum_gain"].get<double>(), 1.0 + 1e-9) << b["form"];
    EXPECT_GE(b["revenue_per_type"].get<double>(), -1e-12) << b["form"];
    EXPECT_GE(b["starts"].get<int>(), b["starts_at_best"].get<int>());
    EXPECT_GE(b["starts_at_best"].get<int>(), 1);
    EXPECT_TRUE(fs::exists(dir_ / "out" / (std::string(stems[k]) + ".toml"))) << stems[k];
    // Only flat (k = 0) and brackets:2 (k = 1) enter the welfare ordering; the power and schedule
    // entries are checked only for the fields above.
    if (k < 2) {
      // Two brackets do at least as well as one.
      EXPECT_GE(b["welfare"].get<double>(), previous - 1e-9);
      previous = b["welfare"].get<double>();
    }
  }
  // Parameter shapes per form: flat has a single rate, brackets:2 two thresholds, power a
  // progressivity, and schedule:today two rates, like today.toml.
  EXPECT_EQ(json["best"][0]["parameters"]["rates"].size(), 1u);
  EXPECT_EQ(json["best"][1]["parameters"]["thresholds"].size(), 2u);
  EXPECT_TRUE(json["best"][2]["parameters"].contains("progressivity"));
  EXPECT_EQ(json["best"][3]["parameters"]["rates"].size(), 2u);
  const std::string csv = read(dir_ / "a.csv");
  // The header is the text before the first newline, and each form must add a <stem>_marginal_rate
  // column to it.
  const std::string header = csv.substr(0, csv.find('\n'));
  for (const char* stem : stems) {
    EXPECT_NE(header.find(std::string(stem) + "_marginal_rate"), std::string::npos) << stem;
  }
  const std::string svg = read(dir_ / "out" / "schedule.svg");
  std::size_t lines = 0;
  // Each search resumes one character past the last hit, so every occurrence is counted once; four
  // forms give four lines.
  for (std::size_t at = svg.find("best-rate-point-line"); at != std::string::npos;
       at = svg.find("best-rate-point-line", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 4u);
  // The table has a section per form.
  const Outcome table = report(args({"--no-optimum", "--best", "brackets:2"}));
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("Best schedule of the form brackets:2"), std::string::npos) << table.out;
}

// Finds the best two-bracket schedule, then loads the file it wrote as a schedule in force and
// expects the same name, and the same welfare and revenue to within 1e-12.
TEST_F(BestReport, TheScheduleFileLoadsBackAsTheScheduleFound) {
  const Outcome found = report(args({"--no-optimum", "--best", "brackets:2", "--json"}));
  ASSERT_EQ(found.status, 0) << found.err;
  const nlohmann::json best = nlohmann::json::parse(found.out)["best"][0];
  const fs::path file = dir_ / "best-brackets-2.toml";
  // The copy must come first, since remove_all deletes the original along with the rest of the
  // output directory; the second run then starts with no earlier output present.
  fs::copy_file(dir_ / "out" / "best-brackets-2.toml", file);
  fs::remove_all(dir_ / "out");
  const Outcome loaded = report(args({"--no-optimum", "--schedule", file.string(), "--json"}));
  ASSERT_EQ(loaded.status, 0) << loaded.err;
  const nlohmann::json schedule = nlohmann::json::parse(loaded.out)["schedules"][0];
  EXPECT_EQ(schedule["name"], "best-brackets-2");
  EXPECT_NEAR(schedule["welfare"].get<double>(), best["welfare"].get<double>(), 1e-12);
  EXPECT_NEAR(schedule["revenue_per_type"].get<double>(), best["revenue_per_type"].get<double>(),
              1e-12);
}

TEST_F(BestReport, FormsAndLimitsPastAnyUseWriteNothing) {
  // crossed.toml sets a rate floor of 0.5 above a cap of 0.4, losses.toml a loss limit with no
  // schedule to measure losses against, and points.toml a schedule given as points, which a --best
  // schedule: form refuses.
  std::ofstream(dir_ / "crossed.toml") << "[skills]\ntypes = 24\n[reform]\nrate_floor = 0.5\n"
                                          "rate_cap = 0.4\n";
  std::ofstream(dir_ / "losses.toml") << "[skills]\ntypes = 24\n[reform]\nmax_loss = 0.01\n";
  std::ofstream(dir_ / "points.toml") << "name = \"grid\"\nform = \"points\"\n"
                                         "incomes = [0, 1]\ntaxes = [0, 0.2]\n";
  // The last case draws the same message as brackets:0, so the bracket count is checked when a
  // sweep is asked for as well.
  const testing::RefusalCase cases[] = {
      {"no brackets", "economy.toml", {"--best", "brackets:0"}, "--best: brackets:K"},
      {"an unknown form", "economy.toml", {"--best", "linear"}, "--best: \"linear\" is no form"},
      {"a form twice", "economy.toml", {"--best", "flat", "--best", "flat"}, "asked for twice"},
      {"a schedule not given",
       "economy.toml",
       {"--best", "schedule:today"},
       "no schedule in force is named \"today\""},
      {"a schedule of points",
       "economy.toml",
       {"--schedule", (dir_ / "points.toml").string(), "--best", "schedule:grid"},
       "--best schedule:grid: the schedule \"grid\" is given as points"},
      {"a floor above the cap", "crossed.toml", {"--best", "flat"}, "reform.rate_floor"},
      {"losses against no schedule", "losses.toml", {"--best", "flat"}, "reform.max_loss"},
      {"a sweep's bad form",
       "economy.toml",
       {"--best", "brackets:13", "--sweep", "skills.log_sd=0.3,0.4"},
       "--best: brackets:K"},
  };
  for (const testing::RefusalCase& c : cases) {
    // Each case runs with its own economy file and hands its reason, expected message and the
    // output directory to expectRefused.
    testing::expectRefused(report(args(c.more, c.economy)), c.why, c.message, dir_ / "out");
  }
}

TEST_F(BestReport, ASweepSearchesEachFormAtEveryValue) {
  // Two sweep values of skills.log_sd, each searched for flat and brackets:2; for each value, two
  // brackets must match or beat flat, and flat must match or beat that value's welfare_flat_tax.
  const Outcome outcome = report(args(
      {"--best", "flat", "--best", "brackets:2", "--sweep", "skills.log_sd=0.3,0.5", "--json"}));
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const nlohmann::json json = nlohmann::json::parse(outcome.out);
  ASSERT_EQ(json["values"].size(), 2u);
  for (const nlohmann::json& value : json["values"]) {
    ASSERT_EQ(value["best"].size(), 2u);
    EXPECT_EQ(value["best"][1]["name"], "best-brackets-2");
    const double flat = value["best"][0]["welfare"];
    const double two = value["best"][1]["welfare"];
    EXPECT_GE(two, flat - 1e-9);
    EXPECT_GE(flat, value["welfare_flat_tax"].get<double>() - 1e-9);
    EXPECT_LE(value["best"][1]["share_of_optimum_gain"].get<double>(), 1.0 + 1e-9);
  }
  // sweep.csv names its columns <stem>_<figure>, one set per form.
  const std::string csv = read(dir_ / "out" / "sweep.csv");
  const std::string header = csv.substr(0, csv.find('\n'));
  for (const char* column : {"best-flat_welfare", "best-brackets-2_consumption_equivalent",
                             "best-brackets-2_share_of_optimum_gain"}) {
    EXPECT_NE(header.find(column), std::string::npos) << column;
  }
  // A value's search is that of the economy with the value, run alone.
  std::ofstream(dir_ / "narrow.toml") << "[skills]\ntypes = 24\nquantiles = \"exact\"\n"
                                         "log_sd = 0.3\n";
  const Outcome single =
      report(args({"--best", "flat", "--best", "brackets:2", "--json"}, "narrow.toml"));
  ASSERT_EQ(single.status, 0) << single.err;
  EXPECT_EQ(nlohmann::json::parse(single.out)["best"][1]["welfare"],
            json["values"][0]["best"][1]["welfare"]);
}

TEST_F(BestReport, AReformWithinALossLimitSaysWhatItCostsTheWorstOff) {
  // A loss limit of 0.002 with today.toml in force: the best two-bracket schedule must name
  // "today" as what its losses are measured against, and keep its largest loss within the limit.
  std::ofstream(dir_ / "limited.toml")
      << "[skills]\ntypes = 24\nquantiles = \"exact\"\n[reform]\nmax_loss = 0.002\n";
  const Outcome outcome = report(args({"--no-optimum", "--schedule", (dir_ / "today.toml").string(),
                                       "--best", "brackets:2", "--json"},
                                      "limited.toml"));
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const nlohmann::json b = nlohmann::json::parse(outcome.out)["best"][0];
  EXPECT_EQ(b["losses_against"], "today");
  EXPECT_LE(b["largest_loss"].get<double>(), 0.002 + 1e-9);
}

}  // namespace
}  // namespace optimal_tax
