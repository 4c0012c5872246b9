// The report with schedules in force: what it writes and prints for them,
// the names scripts rely on, and the schedules it refuses before writing
// anything.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "report/report_cli.hpp"
#include "support/report_in_process.hpp"
#include "support/scratch_directory.hpp"

namespace optimal_tax {
namespace {

namespace fs = std::filesystem;

using Outcome = testing::ReportOutcome;

Outcome report(std::vector<std::string> args) {
  return testing::runReportWith(std::move(args));
}

class ScheduleReport : public testing::ScratchDirectory {
 protected:
  void SetUp() override {
    testing::ScratchDirectory::SetUp();
    std::ofstream(dir_ / "economy.toml") << "[skills]\ntypes = 30\nquantiles = \"exact\"\n";
    std::ofstream(dir_ / "brackets.toml")
        << "form = \"brackets\"\nthresholds = [0, 0.15, 0.5]\nrates = [-0.2, 0.3, 0.4]\n"
           "grant = 0.05\n";
    std::ofstream(dir_ / "power.toml")
        << "name = \"smooth\"\nform = \"power\"\nlevel = 0.85\nprogressivity = 0.1\n"
           "balance = \"grant\"\n";
  }
  std::vector<std::string> args(std::vector<std::string> more) const {
    std::vector<std::string> all = {"--economy", (dir_ / "economy.toml").string(), "--output-dir",
                                    (dir_ / "out").string()};
    all.insert(all.end(), more.begin(), more.end());
    return all;
  }
};

TEST_F(ScheduleReport, EachScheduleHasItsSectionEntryColumnsAndChart) {
  const Outcome outcome = report(
      args({"--schedule", (dir_ / "brackets.toml").string(), "--schedule",
            (dir_ / "power.toml").string(), "--allocation", (dir_ / "a.csv").string(), "--json"}));
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const nlohmann::json json = nlohmann::json::parse(outcome.out);
  ASSERT_EQ(json["schedules"].size(), 2u);
  const nlohmann::json& first = json["schedules"][0];
  const nlohmann::json& second = json["schedules"][1];
  EXPECT_EQ(first["name"], "brackets");
  EXPECT_EQ(second["name"], "smooth");
  for (const char* key :
       {"name", "revenue_per_type", "revenue_share_of_income", "welfare",
        "consumption_equivalent_to_optimum", "surplus", "implied_weights", "types_at_kinks"}) {
    EXPECT_TRUE(first.contains(key)) << key;
  }
  // Balanced by its grant, the power schedule raises what the economy
  // requires (nothing) to the last places.
  EXPECT_NEAR(second["revenue_per_type"].get<double>(), 0.0, 1e-12);
  // A schedule that distorts leaves a surplus and is worth less than the
  // optimum of its own revenue.
  for (const nlohmann::json* s : {&first, &second}) {
    EXPECT_GT((*s)["surplus"]["per_type"].get<double>(), 0.0);
    EXPECT_GT((*s)["consumption_equivalent_to_optimum"].get<double>(), 0.0);
    const std::vector<double> utility = (*s)["implied_weights"]["utility"];
    ASSERT_EQ(utility.size(), 30u);
    double mean = 0.0;
    for (const double w : utility) {
      EXPECT_GE(w, 0.0);
      mean += w / 30.0;
    }
    EXPECT_NEAR(mean, 1.0, 1e-12);
  }
  EXPECT_GT(first["types_at_kinks"].get<int>(), 0);
  EXPECT_EQ(second["types_at_kinks"].get<int>(), 0);
  EXPECT_TRUE(second["gains_and_losses_against_first"].is_object());

  const std::string csv = testing::readFile(dir_ / "a.csv");
  const std::string header = csv.substr(0, csv.find('\n'));
  for (const char* column :
       {",brackets_income,brackets_consumption,brackets_tax,brackets_marginal_rate,"
        "brackets_implied_utility_weight,brackets_implied_marginal_weight,"
        "brackets_signed_utility_weight,brackets_signed_marginal_weight",
        ",smooth_income,smooth_consumption,smooth_tax,smooth_marginal_rate,"
        "smooth_implied_utility_weight,smooth_implied_marginal_weight,smooth_signed_utility_weight,"
        "smooth_signed_marginal_weight"}) {
    EXPECT_NE(header.find(column), std::string::npos) << column;
  }
  for (const char* chart : {"schedule.svg", "schedule-brackets.svg", "schedule-smooth.svg"}) {
    const std::string svg = testing::readFile(dir_ / "out" / chart);
    EXPECT_NE(svg.find("</svg>"), std::string::npos) << chart;
    EXPECT_EQ(svg.find("nan"), std::string::npos) << chart;
  }
}

TEST_F(ScheduleReport, WithoutTheOptimumTheScheduleIsStillEvaluated) {
  const Outcome outcome =
      report(args({"--no-optimum", "--schedule", (dir_ / "brackets.toml").string(), "--json"}));
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const nlohmann::json s = nlohmann::json::parse(outcome.out)["schedules"][0];
  EXPECT_TRUE(s["welfare"].is_number());
  EXPECT_TRUE(s["surplus"]["per_type"].is_null());
  EXPECT_TRUE(s["consumption_equivalent_to_optimum"].is_null());
  EXPECT_TRUE(s["implied_weights"]["utility"].is_null());
  EXPECT_TRUE(s["implied_weights"]["signed_utility"].is_null());
}

// A flat rate of 0.15 on log-normal skills with a Pareto tail, without
// income effects: the continuum weights 1 - (e/(1+e))(t/(1-t)) d ln h/dx
// (h the density of log skill) are positive everywhere once the density is
// continuous, and no type's weight is clipped at the join; spliced sharply,
// the density's jump clips the types at the join to zero.
TEST_F(ScheduleReport, NoWeightIsClippedWhereASmoothTailJoins) {
  std::ofstream(dir_ / "flat.toml") << "name = \"flat\"\nform = \"brackets\"\nthresholds = [0]\n"
                                       "rates = [0.15]\nbalance = \"grant\"\n";
  for (const char* width : {"0", "0.5"}) {
    std::ofstream(dir_ / "tail.toml")
        << "[skills]\ntypes = 1000\nquantiles = \"exact\"\nlog_sd = 0.5\n"
           "pareto_tail_index = 1.6\npareto_from = 0.99\njoin_width = "
        << width
        << "\n[preferences]\nform = \"no-income-effect\"\nconsumption_curvature = 0\n"
           "labour_elasticity = 0.5\nmax_hours = 100\n";
    const Outcome outcome =
        report({"--economy", (dir_ / "tail.toml").string(), "--schedule",
                (dir_ / "flat.toml").string(), "--json", "--output-dir", (dir_ / "out").string()});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const nlohmann::json json = nlohmann::json::parse(outcome.out);
    const std::vector<double> weights = json["schedules"][0]["implied_weights"]["marginal"];
    const int clipped = static_cast<int>(
        std::count_if(weights.begin(), weights.end(), [](double w) { return w < 1e-6; }));
    const bool sharp = std::string(width) == "0";
    EXPECT_EQ(clipped > 0, sharp) << "join_width " << width << ": " << clipped << " clipped";
    if (!sharp) {
      EXPECT_GT(*std::min_element(weights.begin(), weights.end()), 0.3);
    }
    bool warned = false;
    for (const auto& warning : json["warnings"]) {
      warned =
          warned || warning.get<std::string>().find("density of skills jumps") != std::string::npos;
    }
    EXPECT_EQ(warned, sharp) << "join_width " << width;
  }
}

// A top rate of 0.8 lies beyond the top of the revenue curve of the types
// it taxes: their signed weights go below zero, the summary says where,
// and the JSON, the CSV and the summary carry the same figures.
TEST_F(ScheduleReport, SignedWeightsSayWhereTheScheduleIsBeyondTheTopOfItsRevenueCurve) {
  std::ofstream(dir_ / "top.toml") << "form = \"brackets\"\nthresholds = [0, 0.3]\n"
                                      "rates = [0.2, 0.8]\ngrant = 0.05\n";
  const Outcome outcome = report(args({"--schedule", (dir_ / "top.toml").string(), "--allocation",
                                       (dir_ / "a.csv").string(), "--json"}));
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const nlohmann::json w = nlohmann::json::parse(outcome.out)["schedules"][0]["implied_weights"];
  const std::vector<double> bounded = w["utility"];
  const std::vector<double> signedWeights = w["signed_utility"];
  ASSERT_EQ(signedWeights.size(), 30u);
  ASSERT_FALSE(w["signed_below_zero"].empty());
  for (const auto& run : w["signed_below_zero"]) {
    for (int i = run[0].get<int>(); i <= run[1].get<int>(); ++i) {
      EXPECT_LT(signedWeights[static_cast<std::size_t>(i - 1)], 0.0) << i;
      EXPECT_LT(bounded[static_cast<std::size_t>(i - 1)], 1e-6) << i;
    }
  }
  const std::string csv = testing::readFile(dir_ / "a.csv");
  const std::string header = csv.substr(0, csv.find('\n'));
  EXPECT_NE(header.find(",top_signed_utility_weight,top_signed_marginal_weight"),
            std::string::npos);
  const Outcome printed = report(args({"--schedule", (dir_ / "top.toml").string()}));
  ASSERT_EQ(printed.status, 0) << printed.err;
  for (const char* line : {"signed utility weights", "signed marginal weights", "below zero",
                           "beyond the top of their revenue curve", "reform's zero"}) {
    EXPECT_NE(printed.out.find(line), std::string::npos) << line << "\n" << printed.out;
  }
}

// The chart marks the rate every type faces: each of 30 types with a
// circle of its own; of 20,000 types, one circle to a half pixel, every
// one at a place of its own and far fewer than the types.
TEST_F(ScheduleReport, TheChartMarksEveryTypeOnceToAHalfPixel) {
  const std::string circle = "<circle class=\"schedule-type\" cx=\"";
  const auto circles = [&](const std::string& svg) {
    std::vector<std::string> at;
    for (std::size_t k = svg.find(circle); k != std::string::npos; k = svg.find(circle, k + 1)) {
      const std::size_t from = k + circle.size();
      const std::size_t to = svg.find("\" r=", from);
      at.push_back(svg.substr(from, to - from));
    }
    return at;
  };
  const Outcome few =
      report(args({"--no-optimum", "--schedule", (dir_ / "brackets.toml").string()}));
  ASSERT_EQ(few.status, 0) << few.err;
  EXPECT_EQ(circles(testing::readFile(dir_ / "out" / "schedule-brackets.svg")).size(), 30u);

  std::ofstream(dir_ / "economy.toml") << "[skills]\ntypes = 20000\nquantiles = \"exact\"\n";
  const Outcome many = report(
      args({"--no-optimum", "--no-refinement", "--schedule", (dir_ / "brackets.toml").string()}));
  ASSERT_EQ(many.status, 0) << many.err;
  std::vector<std::string> at = circles(testing::readFile(dir_ / "out" / "schedule-brackets.svg"));
  EXPECT_GT(at.size(), 30u);
  EXPECT_LT(at.size(), 5000u);
  std::sort(at.begin(), at.end());
  EXPECT_EQ(std::adjacent_find(at.begin(), at.end()), at.end());
}

// Figures that rest on the grid are said to: a Pareto tail on 100 types
// (the example) is told that the top's figures move with the number of
// types, and a reform surplus that its top type makes up more than a third
// of says so; the log-normal economy of 30 types with the same schedule
// hears neither.
TEST_F(ScheduleReport, FiguresThatRestOnTheGridAreSaidTo) {
  std::ofstream(dir_ / "three.toml") << "form = \"brackets\"\nname = \"three\"\n"
                                        "thresholds = [0, 0.5, 1.5]\nrates = [0.15, 0.3, 0.4]\n"
                                        "balance = \"grant\"\n";
  const auto warningsOf = [&](const std::string& economy) {
    const Outcome run = report({"--economy", economy, "--output-dir", (dir_ / "out").string(),
                                "--schedule", (dir_ / "three.toml").string(), "--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    return nlohmann::json::parse(run.out)["warnings"];
  };
  const nlohmann::json tail =
      warningsOf((fs::path(OPTIMAL_TAX_EXAMPLES_DIR) / "pareto-tail.toml").string());
  ASSERT_EQ(tail.size(), 2u) << tail.dump();
  EXPECT_EQ(tail[0].get<std::string>().rfind(
                "the skills have a Pareto tail and the economy 100 types", 0),
            0u);
  EXPECT_EQ(tail[1].get<std::string>().rfind("the top type alone makes up ", 0), 0u);
  EXPECT_NE(tail[1].get<std::string>().find("of the surplus of the reform of \"three\""),
            std::string::npos);
  EXPECT_TRUE(warningsOf((dir_ / "economy.toml").string()).empty());
}

TEST_F(ScheduleReport, TheRequirementCanBeWhatASchedulesRaisesToday) {
  // brackets.toml raises something as given (its grant 0.05 is not
  // balanced); named by government.revenue_from, that is the requirement
  // every schedule - the flat tax, the optimum, the schedule itself - raises.
  const Outcome asGiven =
      report(args({"--no-optimum", "--schedule", (dir_ / "brackets.toml").string(), "--json"}));
  ASSERT_EQ(asGiven.status, 0) << asGiven.err;
  const double raised =
      nlohmann::json::parse(asGiven.out)["schedules"][0]["revenue_per_type"].get<double>();
  ASSERT_GT(raised, 0.0);

  std::ofstream(dir_ / "today.toml") << "[skills]\ntypes = 30\nquantiles = \"exact\"\n"
                                        "[government]\nrevenue_from = \"brackets\"\n";
  const std::vector<std::string> today = {"--economy",    (dir_ / "today.toml").string(),
                                          "--output-dir", (dir_ / "out").string(),
                                          "--schedule",   (dir_ / "brackets.toml").string()};
  std::vector<std::string> withJson = today;
  withJson.push_back("--json");
  const Outcome outcome = report(withJson);
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const nlohmann::json json = nlohmann::json::parse(outcome.out);
  EXPECT_EQ(json["economy"]["government"]["revenue_per_type"].get<double>(), raised);
  EXPECT_EQ(json["schedules"][0]["revenue_per_type"].get<double>(), raised);
  EXPECT_NEAR(json["schedules"][0]["requirement_gap_per_type"].get<double>(), 0.0, 1e-12);
  // The same as giving the figure itself.
  std::ofstream(dir_ / "figure.toml") << "[skills]\ntypes = 30\nquantiles = \"exact\"\n"
                                         "[government]\nrevenue_per_type = "
                                      << nlohmann::json(raised).dump() << "\n";
  const Outcome byFigure =
      report({"--economy", (dir_ / "figure.toml").string(), "--output-dir", (dir_ / "out").string(),
              "--schedule", (dir_ / "brackets.toml").string(), "--json"});
  ASSERT_EQ(byFigure.status, 0) << byFigure.err;
  EXPECT_EQ(nlohmann::json::parse(byFigure.out)["optimum"], json["optimum"]);
  const Outcome table = report(today);
  EXPECT_NE(table.out.find("what the schedule \"brackets\" raises as given"), std::string::npos)
      << table.out;

  // A name no schedule has, and a sweep, which would move it value by value.
  std::vector<std::string> unnamed = today;
  unnamed.resize(4);
  const Outcome missing = report(unnamed);
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("no schedule in force is named \"brackets\" (none is given)"),
            std::string::npos)
      << missing.err;
  std::vector<std::string> swept = today;
  swept.insert(swept.end(), {"--sweep", "skills.log_sd=0.3,0.4"});
  const Outcome sweep = report(swept);
  EXPECT_EQ(sweep.status, 2);
  EXPECT_NE(sweep.err.find("government.revenue_from"), std::string::npos) << sweep.err;
}

TEST_F(ScheduleReport, ASchedulePastAnyUseWritesNothing) {
  std::ofstream(dir_ / "falling.toml")
      << "form = \"brackets\"\nthresholds = [0, 2, 1]\nrates = [0.1, 0.2, 0.3]\n";
  std::ofstream(dir_ / "cliff.toml") << "form = \"brackets\"\nthresholds = [0]\nrates = [1]\n"
                                        "grant = -0.5\n";
  std::ofstream(dir_ / "other.toml") << "name = \"brackets\"\nform = \"power\"\n";
  std::ofstream(dir_ / "unbalanced.toml") << "name = \"all\"\nform = \"brackets\"\n"
                                             "thresholds = [0]\nrates = [1]\ngrant = 0.1\n"
                                             "balance = \"grant\"\n";
  struct Case {
    const char* why;
    std::vector<std::string> schedules;
    const char* message;
  };
  const Case cases[] = {
      {"falling thresholds", {"falling.toml"}, "falling.toml:2: schedule.thresholds:"},
      // Refusals found only on evaluation name the file, the line and the key too.
      {"no income reaches the floor",
       {"cliff.toml"},
       "cliff.toml:4: schedule.grant: the schedule \"cliff\" cannot be evaluated: type 1 reaches "
       "the consumption floor at no income"},
      {"no grant balances it",
       {"unbalanced.toml"},
       "unbalanced.toml:6: schedule.balance: the schedule \"all\" cannot be evaluated: no grant "
       "makes the schedule raise the economy's requirement"},
      {"two schedules of one name",
       {"brackets.toml", "other.toml"},
       "two schedules are named \"brackets\""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> more = {"--allocation", (dir_ / "out" / "a.csv").string()};
    for (const std::string& file : c.schedules) {
      more.push_back("--schedule");
      more.push_back((dir_ / file).string());
    }
    const Outcome outcome = report(args(more));
    EXPECT_EQ(outcome.status, 2) << c.why;
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << c.why << ": " << outcome.err;
    EXPECT_EQ(outcome.out, "") << c.why;
    EXPECT_FALSE(fs::exists(dir_ / "out")) << c.why;
  }
}

}  // namespace
}  // namespace optimal_tax

namespace optimal_tax {
namespace {

TEST(ScheduleExamples, EveryExampleRunsAndTheOptimumGivenBackIsEfficient) {
  const fs::path examples = fs::path(OPTIMAL_TAX_EXAMPLES_DIR) / "schedules";
  const fs::path out =
      fs::temp_directory_path() / ("schedule-examples-" + std::to_string(::getpid()));
  std::vector<std::string> args = {"--output-dir", out.string(), "--json"};
  for (const char* name :
       {"three-brackets", "power", "flat-20", "punitive-top", "built-in-optimum"}) {
    args.push_back("--schedule");
    args.push_back((examples / (std::string(name) + ".toml")).string());
  }
  const Outcome outcome = report(args);
  fs::remove_all(out);
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const nlohmann::json schedules = nlohmann::json::parse(outcome.out)["schedules"];
  ASSERT_EQ(schedules.size(), 5u);
  // The built-in optimum, a menu: every type takes its own bundle back, no
  // reform raises more, and the weights are the sum of utilities' own,
  // equal, wherever the reform does not bunch types.
  const nlohmann::json& menu = schedules[4];
  EXPECT_EQ(menu["name"], "built-in-optimum");
  EXPECT_LE(std::fabs(menu["surplus"]["per_type"].get<double>()), 1e-8);
  EXPECT_LE(std::fabs(menu["consumption_equivalent_to_optimum"].get<double>()), 1e-8);
  const std::vector<double> weights = menu["implied_weights"]["utility"];
  std::vector<bool> bunched(weights.size(), false);
  for (const auto& group : menu["implied_weights"]["shared_groups"]) {
    for (int i = group[0].get<int>(); i <= group[1].get<int>(); ++i) {
      bunched[static_cast<std::size_t>(i - 1)] = true;
    }
  }
  int compared = 0;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    if (!bunched[i]) {
      EXPECT_NEAR(weights[i], 1.0, 1e-4) << "type " << i + 1;
      ++compared;
    }
  }
  EXPECT_GE(compared, 70);
  // The others distort: each leaves a surplus.
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_GT(schedules[k]["surplus"]["per_type"].get<double>(), 1e-5) << schedules[k]["name"];
  }
}

}  // namespace
}  // namespace optimal_tax
