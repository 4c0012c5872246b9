// The report's bands from the sample: the same seed gives the same table
// bit for bit however many solver programs run the replicates, the bands
// are the order statistics of the replicates' figures, a failed replicate
// is listed and not dropped, and runs that cannot be bootstrapped are
// refused before anything is written.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "distributions/normal_quantile.hpp"
#include "report/bootstrap_bands.hpp"
#include "report/summary.hpp"
#include "support/report_in_process.hpp"
#include "support/scratch_directory.hpp"

namespace optimal_tax {
namespace {

using Outcome = testing::ReportOutcome;

// Each test gets dir_ with skills.csv (300 weighted skills), sample.toml reading it into 20 types
// with kernel smoothing, and flat.toml, one bracket at rate 0.3 from 0 with balance = "grant".
class BootstrapReport : public testing::ScratchDirectory {
 protected:
  void SetUp() override {
    testing::ScratchDirectory::SetUp();
    // 300 skills at the quantiles of a log-normal, unevenly weighted.
    std::ofstream skills(dir_ / "skills.csv");
    skills << "skill,weight\n";
    for (int k = 1; k <= 300; ++k) {
      // Skill k is exp(0.5 z), with z the standard normal quantile at the midpoint (k - 0.5) /
      // 300, which stays strictly inside (0, 1); the weights cycle 2, 3, 1 as k runs 1, 2, 3.
      skills << std::exp(0.5 * normalQuantile((k - 0.5) / 300.0)) << "," << 1 + k % 3 << "\n";
    }
    std::ofstream(dir_ / "sample.toml")
        << "[skills]\nfile = \"skills.csv\"\ntypes = 20\nsmoothing = \"kernel\"\n";
    std::ofstream(dir_ / "flat.toml") << "name = \"flat\"\nform = \"brackets\"\nthresholds = [0]\n"
                                         "rates = [0.3]\nbalance = \"grant\"\n";
  }
  // out names the output directory under dir_, so runs in one test can write to separate
  // directories and their bootstrap.csv files can be compared.
  Outcome report(std::vector<std::string> more, const std::string& out = "out",
                 const std::string& economy = "sample.toml") {
    std::vector<std::string> args = {"--economy", (dir_ / economy).string(), "--output-dir",
                                     (dir_ / out).string()};
    args.insert(args.end(), more.begin(), more.end());
    return testing::runReportWith(std::move(args));
  }
};

TEST_F(BootstrapReport, TheSameSeedGivesTheSameTableOnAnyNumberOfPrograms) {
  const std::vector<std::string> schedule = {"--schedule", (dir_ / "flat.toml").string(),
                                             "--bootstrap", "6", "--json"};
  std::vector<std::string> one = schedule;
  one.insert(one.end(), {"--seed", "7", "--jobs", "1"});
  std::vector<std::string> four = schedule;
  four.insert(four.end(), {"--seed", "7", "--jobs", "4"});
  std::vector<std::string> other = schedule;
  other.insert(other.end(), {"--seed", "8", "--jobs", "4"});
  // a and b share seed 7 and differ only in --jobs; c keeps four jobs but takes seed 8, so its
  // table must differ.
  const Outcome a = report(one, "one");
  const Outcome b = report(four, "four");
  const Outcome c = report(other, "other");
  for (const Outcome* o : {&a, &b, &c}) {
    ASSERT_EQ(o->status, 0) << o->err;
  }
  const std::string table = testing::readFile(dir_ / "one" / "bootstrap.csv");
  EXPECT_EQ(table, testing::readFile(dir_ / "four" / "bootstrap.csv"));
  EXPECT_NE(table, testing::readFile(dir_ / "other" / "bootstrap.csv"));
  const nlohmann::json json = nlohmann::json::parse(a.out);
  const nlohmann::json& bootstrap = json["bootstrap"];
  EXPECT_EQ(bootstrap["seed"], 7);
  EXPECT_EQ(bootstrap["replicates"], 6);
  EXPECT_TRUE(bootstrap["failed"].empty());
  // Each listed figure needs a band over all 6 replicates with p5 ≤ p50 ≤ p95, and a strict p5 <
  // p95 so that the replicates are known to vary.
  for (const char* name :
       {"optimum.gain", "optimum.marginal_rate.p50", "first_best.gap", "schedules.flat.gain",
        "schedules.flat.reform_surplus", "schedules.flat.implied_marginal_weight.p50"}) {
    const nlohmann::json& f = bootstrap["figures"][name];
    ASSERT_TRUE(f.is_object()) << name;
    EXPECT_EQ(f["replicates"], 6) << name;
    EXPECT_LE(f["p5"].get<double>(), f["p50"].get<double>()) << name;
    EXPECT_LE(f["p50"].get<double>(), f["p95"].get<double>()) << name;
    EXPECT_LT(f["p5"].get<double>(), f["p95"].get<double>()) << name << ": replicates differ";
  }
  // The band's sample value must be the figure the run reports for the full sample.
  EXPECT_EQ(bootstrap["figures"]["optimum.gain"]["sample"],
            json["consumption_equivalent"]["optimum"]);
  // The table: a header and a row per replicate, each "ok".
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 7);
  EXPECT_EQ(table.rfind("replicate,status,optimum.gain,", 0), 0u);
  EXPECT_NE(testing::readFile(dir_ / "one" / "bootstrap.svg").find("class=\"band\""),
            std::string::npos);
}

TEST(BootstrapBands, AreTheOrderStatisticsOfTheReplicatesThatHaveTheFigure) {
  // 21 replicates whose figure is 1..21, and one that failed.
  std::vector<ReplicateRun> runs;
  for (int k = 1; k <= 21; ++k) {
    ReplicateRun run;
    run.completed = true;
    run.figures = {{"x", static_cast<double>(k)}};
    if (k <= 3) {
      run.figures.emplace_back("y", 10.0 * k);
    }
    run.rates.assign(kBandPercentiles, std::nullopt);
    runs.push_back(std::move(run));
  }
  ReplicateRun failed;
  failed.failure = "the solver crashed";
  failed.rates.assign(kBandPercentiles, std::nullopt);
  runs.insert(runs.begin() + 4, failed);
  // A figure's band counts only the runs that report it, so x has 21 replicates and y has 3, and
  // the failed run adds to neither.
  const BootstrapBands bands = bootstrapBands(3, runs, {{"x", 11.5}, {"y", 20.0}}, {});
  ASSERT_EQ(bands.bands.size(), 2u);
  const FigureBand& x = bands.bands[0];
  EXPECT_EQ(x.name, "x");
  EXPECT_EQ(x.replicates, 21);
  EXPECT_EQ(*x.sample, 11.5);
  // p of 21 sorted values sits at 20 p: 1, 10 and 19 from the first.
  EXPECT_DOUBLE_EQ(x.p5, 2.0);
  EXPECT_DOUBLE_EQ(x.p50, 11.0);
  EXPECT_DOUBLE_EQ(x.p95, 20.0);
  const FigureBand& y = bands.bands[1];
  EXPECT_EQ(y.replicates, 3);
  EXPECT_DOUBLE_EQ(y.p5, 11.0);  // 10 + 0.1 (20 - 10)
  // At 95 %, y's three sorted values put the point at 2 × 0.95 = 1.9, so 20 + 0.9 (30 - 20) = 29.
  EXPECT_DOUBLE_EQ(y.p95, 29.0);
  // The failed replicate keeps its row and says why; the summary warns.
  const std::string csv = bootstrapCsv(bands);
  // The failed run keeps its row as replicate 5, with its figure columns left empty.
  EXPECT_NE(csv.find("\n5,\"failed: the solver crashed\",,\n"), std::string::npos) << csv;
  ScheduleSummary summary;
  attachBootstrap(summary, bands);
  ASSERT_EQ(summary.warnings.size(), 1u);
  // The count of 22 includes the failed run.
  EXPECT_NE(summary.warnings[0].find("1 of 22 bootstrap replicates failed"), std::string::npos)
      << summary.warnings[0];
  EXPECT_NE(summary.warnings[0].find("5 (the solver crashed)"), std::string::npos);
}

TEST_F(BootstrapReport, RunsThatCannotBeBootstrappedAreRefused) {
  // distribution.toml has no sample file, and second.toml is a second schedule; each case below
  // must be refused with its message.
  std::ofstream(dir_ / "distribution.toml") << "[skills]\ntypes = 20\nquantiles = \"exact\"\n";
  std::ofstream(dir_ / "second.toml") << "name = \"second\"\nform = \"brackets\"\n"
                                         "thresholds = [0]\nrates = [0.2]\n";
  const std::string flat = (dir_ / "flat.toml").string();
  const std::string second = (dir_ / "second.toml").string();
  const testing::RefusalCase cases[] = {
      {"no sample", "distribution.toml", {"--bootstrap", "5"}, "a distribution"},
      {"one replicate", "sample.toml", {"--bootstrap", "1"}, "--bootstrap"},
      {"too many", "sample.toml", {"--bootstrap", "100001"}, "--bootstrap"},
      {"a seed alone", "sample.toml", {"--seed", "3"}, "--seed"},
      {"no optimum", "sample.toml", {"--bootstrap", "5", "--no-optimum"}, "optimum is left out"},
      {"with limits", "sample.toml", {"--bootstrap", "5", "--limit"}, "one at a time"},
      {"a sweep", "sample.toml", {"--bootstrap", "5", "--sweep", "skills.types=10,20"}, "sweep"},
      {"two schedules",
       "sample.toml",
       {"--bootstrap", "5", "--schedule", flat, "--schedule", second},
       "one schedule in force"},
  };
  for (const testing::RefusalCase& c : cases) {
    testing::expectRefused(report(c.more, "out", c.economy), c.why, c.message, dir_ / "out");
  }
}

}  // namespace
}  // namespace optimal_tax
