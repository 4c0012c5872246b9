/*
 * Exercises the optimal-tax-report command line from outside, by exit status, standard output,
 * standard error and the files a run leaves behind. Most tests call the report in process through
 * report(). The ReportProgram tests launch the built executable as a child process to reach what
 * only a real process shows: failed writes to standard output, a solver absent from beside the
 * binary, CPU affinity, resource limits, signals and a wall-clock limit. Each fixture is a
 * ScratchDirectory whose dir_ holds economy files and outputs, and entries() lists what a run left
 * there. The statuses pinned are 0 for success, 1 for a failed write, 2 for refused input, 3 for
 * no feasible flat rate, 4 for a missing solver and 5 for a stopped run.
 */
#include "report/report_cli.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "model/economy_keys.hpp"
#include "protocol/solver_client.hpp"
#include "report/summary_format.hpp"
#include "support/built_in_run.hpp"
#include "support/child_process.hpp"
#include "support/report_in_process.hpp"
#include "support/scratch_directory.hpp"

namespace optimal_tax {
namespace {

// The settings of a solver program at the given path.
SolverSettings solverAt(const std::string& program) {
  // Only the program path is set and every other setting keeps its default, so the tests that use
  // this vary nothing but which executable is launched as the solver.
  SolverSettings settings;
  settings.program = program;
  return settings;
}

namespace fs = std::filesystem;

using Outcome = testing::ReportOutcome;

// The arguments hold only options and values, with no program name in front, as the cases below
// show; the outcome carries the exit status and both captured streams.
Outcome report(std::vector<std::string> args) {
  return testing::runReportWith(std::move(args));
}

using ReportCli = testing::ScratchDirectory;

// Every command line here must end with status 2 and print nothing on standard output. Standard
// error must name what was wrong and point the user to --help.
TEST_F(ReportCli, RejectsACommandLineItCannotUse) {
  struct Case {
    const char* why;
    std::vector<std::string> args;
    const char* mentioned;
  };
  // Where there is an offending word, the expected mention is that word. For NaN and infinity it
  // is the requirement "finite". For a value too large for a double, or below zero, it is the
  // option's own name.
  const Case cases[] = {
      {"an unknown option", {"--colour"}, "--colour"},
      {"a missing value", {"--output-dir"}, "--output-dir"},
      {"a stray argument", {"schedule.png"}, "schedule.png"},
      {"a flag given a value that is no yes or no", {"--json=maybe"}, "maybe"},
      {"a time limit that is no number", {"--solver-time-limit", "nan"}, "finite"},
      {"an infinite time limit", {"--solver-time-limit", "inf"}, "finite"},
      {"a time limit beyond a double", {"--solver-time-limit", "1e400"}, "--solver-time-limit"},
      {"a negative time limit", {"--solver-time-limit", "-1"}, "--solver-time-limit"},
      {"jobs that are no number", {"--sweep", "skills.log_sd=0.3", "--jobs", "nan"}, "--jobs"},
  };
  // The why text is streamed into each failed expectation so that a broken case names itself among
  // the others.
  for (const Case& c : cases) {
    const Outcome outcome = report(c.args);
    EXPECT_EQ(outcome.status, 2) << c.why;
    EXPECT_EQ(outcome.out, "") << c.why;
    EXPECT_NE(outcome.err.find(c.mentioned), std::string::npos) << c.why << ": " << outcome.err;
    EXPECT_NE(outcome.err.find("--help"), std::string::npos) << c.why;
  }
}

TEST_F(ReportCli, AnswersHelpAndVersionWithoutComputing) {
  // Both requests must succeed with status 0: help lists the main options, and the version line
  // carries the program name followed by its version.
  const Outcome help = report({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"--output-dir", "--json", "--version", "--help"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  const Outcome version = report({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_NE(version.out.find("optimal-tax-report 1.0.0"), std::string::npos) << version.out;
}

TEST_F(ReportCli, ListsEveryKeyAndComputesNothing) {
  // --keys prints exactly keysListing() and returns; the spot-checked line shows the listing's
  // format of key, default and allowed range.
  const Outcome keys = report({"--keys", "--output-dir", dir_.string()});
  EXPECT_EQ(keys.status, 0) << keys.err;
  EXPECT_EQ(keys.out, keysListing());
  EXPECT_NE(keys.out.find("refinement.max_passes = 1000  (a whole number from 1 to 1000000)"),
            std::string::npos)
      << keys.out;
  EXPECT_TRUE(entries().empty()) << "no chart for a listing";
}

TEST_F(ReportCli, WritesTheChartAndPrintsTheSummary) {
  // The output directory lies two levels below dir_ and does not exist yet, so the run must create
  // both levels; afterwards it must hold the chart and nothing else.
  const fs::path nested = dir_ / "charts" / "2026";
  const Outcome outcome = report({"--output-dir", nested.string()});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_NE(outcome.out.find("pre-tax income rises with skill       yes, throughout"),
            std::string::npos);
  EXPECT_EQ(outcome.out.find("result file"), std::string::npos) << "the report writes none";
  EXPECT_TRUE(fs::is_regular_file(nested / kChartFileName));
  EXPECT_EQ(entries(nested).size(), 1u);
  // A lower bound on the size catches a chart that was written empty or cut short, without fixing
  // its exact size.
  EXPECT_GT(fs::file_size(nested / kChartFileName), 10000u);
}

TEST_F(ReportCli, PrintsJsonForScripts) {
  // Uses the --output-dir=value spelling. The pass count and row count are the values the built-in
  // economy gives, so they move if its defaults or the refinement change.
  const Outcome outcome = report({"--json", "--output-dir=" + dir_.string()});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const nlohmann::json json = nlohmann::json::parse(outcome.out);
  EXPECT_EQ(json["refinement"]["passes"].get<int>(), 211);
  EXPECT_EQ(json["result_file_rows"].get<int>(), 93);
  EXPECT_TRUE(fs::is_regular_file(dir_ / kChartFileName));
}

TEST_F(ReportCli, AnOutputDirectoryThatCannotBeWrittenFailsNamingIt) {
  // A regular file where the directory should be, and a directory where the
  // chart should be: each a real failure of the file system.
  const fs::path notADirectory = dir_ / "plain-file";
  std::ofstream(notADirectory) << "x";
  const fs::path blocked = dir_ / "blocked";
  // The directory made at the chart's own path means the write of the chart, not the making of its
  // directory, is what fails in the third case.
  fs::create_directories(blocked / kChartFileName);
  struct Case {
    const char* why;
    fs::path directory;
  };
  const Case cases[] = {
      {"the directory is a file", notADirectory},
      {"a path through a file", notADirectory / "sub"},
      {"a directory named like the chart is in the way", blocked},
  };
  for (const Case& c : cases) {
    const Outcome outcome = report({"--output-dir", c.directory.string()});
    EXPECT_EQ(outcome.status, 1) << c.why;
    EXPECT_EQ(outcome.out, "") << c.why;
    // Each failure must name the full chart path that could not be written, not just the directory
    // that was given.
    EXPECT_NE(outcome.err.find((c.directory / kChartFileName).string()), std::string::npos)
        << c.why << ": " << outcome.err;
  }
  EXPECT_EQ(std::ifstream(notADirectory).get(), 'x') << "the file is untouched";
  EXPECT_EQ(entries(blocked).size(), 1u) << "no temporary file left beside the obstacle";
  EXPECT_TRUE(fs::is_directory(blocked / kChartFileName));
}

TEST_F(ReportCli, RunsTheEconomyOfAFileAndDescribesIt) {
  const fs::path file = dir_ / "ten.toml";
  // The file sets only levels and the welfare criterion. Every other key is filled from defaults,
  // as the max_passes expectation below confirms.
  std::ofstream(file)
      << "[skills]\nlevels = [0.4, 0.55, 0.7, 0.85, 1.0, 1.2, 1.45, 1.8, 2.3, 3.0]\n"
         "[welfare]\ncriterion = \"inequality-averse\"\naversion = 2\n";
  const Outcome table = report({"--economy", file.string(), "--output-dir", dir_.string()});
  ASSERT_EQ(table.status, 0) << table.err;
  // The file's ten types replace the built-in economy everywhere: in the table title, the welfare
  // line and the chart's text.
  EXPECT_NE(table.out.find("Optimal income tax of the 10-type economy"), std::string::npos);
  EXPECT_NE(table.out.find("Welfare: inequality-averse, aversion 2"), std::string::npos);
  const std::string chart = testing::readFile(dir_ / kChartFileName);
  EXPECT_NE(chart.find("of the 10-type economy"), std::string::npos);
  EXPECT_EQ(chart.find("100-type"), std::string::npos) << "no trace of the built-in 100 types";
  EXPECT_EQ(chart.find("100 types"), std::string::npos);
  EXPECT_NE(chart.find("Tax each of the 10 types pays"), std::string::npos);

  const Outcome json =
      report({"--economy", file.string(), "--json", "--output-dir", dir_.string()});
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json parsed = nlohmann::json::parse(json.out);
  EXPECT_EQ(parsed["economy"]["skills"]["types"].get<int>(), 10);
  EXPECT_EQ(parsed["economy"]["skills"]["levels"].size(), 10u);
  EXPECT_EQ(parsed["economy"]["welfare"]["criterion"], "inequality-averse");
  EXPECT_EQ(parsed["economy"]["welfare"]["aversion"].get<double>(), 2.0);
  EXPECT_EQ(parsed["economy"]["refinement"]["max_passes"].get<int>(), 1000) << "defaults filled in";
  EXPECT_TRUE(parsed["warnings"].is_array());
  EXPECT_EQ(parsed["result_file_rows"].get<int>(), 9) << "every pair of ten types";
}

TEST_F(ReportCli, TheBuiltInEconomyInJsonListsEveryKeyAndOnlyItsTabulatedSkillsWarning) {
  const Outcome outcome = report({"--json", "--output-dir", dir_.string()});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const nlohmann::json json = nlohmann::json::parse(outcome.out);
  const nlohmann::json& economy = json["economy"];
  // The JSON carries every section of the economy, defaults included, and for the built-in economy
  // exactly one warning.
  for (const char* section :
       {"skills", "preferences", "welfare", "government", "flat_tax", "refinement"}) {
    EXPECT_TRUE(economy.contains(section)) << section;
  }
  EXPECT_EQ(economy["skills"]["log_sd"].get<double>(), 0.39);
  EXPECT_EQ(economy["flat_tax"]["rate_step"].get<double>(), 0.01);
  ASSERT_EQ(json["warnings"].size(), 1u);
  // rfind with a start position of 0 can only match at the beginning, so this is a prefix test on
  // the warning's text.
  EXPECT_EQ(json["warnings"][0].get<std::string>().rfind("the tabulated skills of 38 of 100", 0),
            0u);
}

TEST_F(ReportCli, ARefusedEconomyFileWritesNothing) {
  const fs::path file = dir_ / "typo.toml";
  // The third line of the file holds a misspelled key. The whole message is pinned: file, the
  // key's line in the file, the suggestion and the full list of keys that [skills] accepts.
  std::ofstream(file) << "[skills]\nlog_sd = 0.5\nlog_sdd = 0.6\n";
  const fs::path out = dir_ / "out";
  const Outcome outcome = report({"--economy", file.string(), "--output-dir", out.string(),
                                  "--allocation", (out / "a.csv").string()});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(
      outcome.err,
      "optimal-tax-report: " + file.string() +
          ":3: skills.log_sdd: unknown key (did you mean skills.log_sd?); [skills] holds types, "
          "quantiles, spacing, "
          "log_mean, log_sd, grid_start, grid_step, pareto_tail_index, pareto_from, join_width, "
          "levels, "
          "weights, file, income_file, calibrate_under, kink_window, unchosen, smoothing, "
          "bandwidth, "
          "tail_from\n");
  // out is never made, so neither the chart nor the allocation table under it was written before
  // the file was refused.
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(ReportCli, AnEconomyWithoutAFeasibleFlatRateEndsWithThreeAndWritesNothing) {
  // Workers who may work at most a tenth of their time: at every rate they
  // would choose more than that.
  const fs::path file = dir_ / "idle.toml";
  // max_hours = 0.1 leaves every rate on the flat-tax grid infeasible, which must end with status
  // 3 rather than the usage status 2.
  std::ofstream(file) << "[preferences]\nmax_hours = 0.1\n";
  const Outcome outcome = report({"--economy", file.string(), "--output-dir", dir_.string(),
                                  "--allocation", (dir_ / "a.csv").string()});
  EXPECT_EQ(outcome.status, 3);
  EXPECT_EQ(outcome.out, "");
  EXPECT_NE(outcome.err.find("no flat rate of the grid is feasible"), std::string::npos)
      << outcome.err;
  // The first newline being the last character means the message is exactly one line, ending in a
  // newline.
  EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << "one line";
  // dir_ holds only the economy file afterwards, so neither the chart nor a.csv appeared.
  EXPECT_EQ(entries(), std::vector<std::string>{"idle.toml"});
}

TEST_F(ReportCli, TabulatedSkillsThatDoNotRiseAreAUsageErrorThatSuggestsExactQuantiles) {
  // 518 types on the built-in grid: the secant search puts types 96 and 97
  // on one skill. Exact quantiles place them apart.
  const fs::path file = dir_ / "fine.toml";
  std::ofstream(file) << "[skills]\ntypes = 518\nquantiles = \"tabulated\"\n";
  const Outcome tabulated =
      report({"--economy", file.string(), "--no-optimum", "--output-dir", dir_.string()});
  // The clash of two types is refused as a usage error. The message names the pair and suggests
  // exact quantiles as the way out.
  EXPECT_EQ(tabulated.status, 2);
  EXPECT_NE(tabulated.err.find("types 96 and 97 land on the same skill"), std::string::npos)
      << tabulated.err;
  EXPECT_NE(tabulated.err.find("quantiles = \"exact\""), std::string::npos) << tabulated.err;
  // Exact quantiles, named or (the file names neither them nor a grid)
  // chosen for it.
  for (const char* text :
       {"[skills]\ntypes = 518\nquantiles = \"exact\"\n", "[skills]\ntypes = 518\n"}) {
    // Opening the ofstream truncates the file, so each text fully replaces the previous one before
    // the run reads it.
    std::ofstream(file) << text;
    const Outcome exact =
        report({"--economy", file.string(), "--no-optimum", "--output-dir", dir_.string()});
    EXPECT_EQ(exact.status, 0) << text << exact.err;
  }
}

TEST_F(ReportCli, WarnsOfARateOnTheEdgeOfTheGridAndOfThePassCap) {
  const fs::path file = dir_ / "edge.toml";
  // rate_to = 0.15 makes the best rate the grid's highest, and max_passes = 20 makes the
  // refinement stop at its cap; each must raise its own warning in the table.
  std::ofstream(file) << "[flat_tax]\nrate_to = 0.15\n[refinement]\nmax_passes = 20\n";
  const Outcome outcome = report({"--economy", file.string(), "--output-dir", dir_.string()});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.out.find("Warnings\n  - the best flat rate, 15 %, is the highest rate"),
            std::string::npos)
      << outcome.out;
  EXPECT_NE(outcome.out.find("  - the refinement stopped at its cap of 20 passes"),
            std::string::npos)
      << outcome.out;
  // The summary also marks the pass count as capped, beside the warning list.
  EXPECT_NE(outcome.out.find("passes run                            20 (cap)"), std::string::npos);
  const Outcome json =
      report({"--economy", file.string(), "--json", "--output-dir", dir_.string()});
  EXPECT_EQ(nlohmann::json::parse(json.out)["warnings"].size(), 3u)
      << "and the tabulated skills' miss";
}

TEST_F(ReportCli, WritesTheAllocationTableWithEveryBit) {
  const fs::path csv = dir_ / "tables" / "allocation.csv";
  // The CSV goes into a tables directory that does not exist yet, so the run must create it along
  // with the file.
  const Outcome outcome = report({"--output-dir", dir_.string(), "--allocation", csv.string()});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  std::ifstream in(csv);
  std::string line;
  std::getline(in, line);
  // The optimum first, then the flat tax, the refined schedule and the
  // first-best, each with the same seven columns under its own prefix.
  std::string expected = "type,skill,weight,percentile";
  // Four schedules times seven columns, plus the four leading columns, give the 32 fields every
  // row is checked for below.
  for (const char* schedule : {"optimum_", "flat_tax_", "refined_", "first_best_"}) {
    for (const char* column :
         {"consumption", "income", "hours", "utility", "tax", "average_rate", "marginal_rate"}) {
      expected += std::string(",") + schedule + column;
    }
  }
  EXPECT_EQ(line, expected);
  const ModelRun& run = testing::builtInRun();
  int rows = 0;
  while (std::getline(in, line)) {
    ++rows;
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string field; std::getline(split, field, ',');) {
      fields.push_back(field);
    }
    // getline on ',' drops a trailing empty field. A row whose last column is empty gets that
    // field back here; without this step it would count 31 fields.
    if (line.back() == ',') {
      fields.emplace_back();
    }
    ASSERT_EQ(fields.size(), 32u) << line;
    // Types are numbered from 1, so the k-th data row must be type k.
    const int i = std::stoi(fields[0]);
    EXPECT_EQ(i, rows);
    // The exact comparisons require each written number to read back as the very same double that
    // the run holds.
    EXPECT_EQ(std::strtod(fields[1].c_str(), nullptr), run.n[i]) << "type " << i;
    EXPECT_EQ(fields[2], "1") << "equal masses";
    // Type 1 sits at percentile 0.5 and type 100 at 99.5.
    EXPECT_EQ(std::strtod(fields[3].c_str(), nullptr), i - 0.5) << "the middle of its band";
    // The optimum's bundle, and its wedge 1 - beta c / (n - z) from the
    // numbers on the line.
    const double c = std::strtod(fields[4].c_str(), nullptr);
    const double z = std::strtod(fields[5].c_str(), nullptr);
    EXPECT_GT(c, 0.0) << "the optimum's consumption";
    // Columns 4 to 10 are the optimum's consumption, income, hours, utility, tax, average rate and
    // marginal rate. The tax must equal z - c and the average rate (z - c) / z.
    EXPECT_EQ(std::strtod(fields[8].c_str(), nullptr), z - c) << i;
    EXPECT_EQ(std::strtod(fields[9].c_str(), nullptr), (z - c) / z) << i;
    EXPECT_EQ(std::strtod(fields[10].c_str(), nullptr), 1.0 - 1.0 * c / (run.n[i] - z)) << i;
    // The flat tax's bundle, every wedge the flat rate to rounding.
    EXPECT_EQ(std::strtod(fields[11].c_str(), nullptr), run.start.c[i]) << "type " << i;
    EXPECT_EQ(std::strtod(fields[12].c_str(), nullptr), run.start.z[i]) << "type " << i;
    // The flat-tax block starts at column 11, so column 17 is its marginal rate.
    EXPECT_NEAR(std::strtod(fields[17].c_str(), nullptr), run.flatTax.rate, 1e-12) << i;
    // The refined bundle, its tax and its rate to the next type.
    EXPECT_EQ(std::strtod(fields[18].c_str(), nullptr), run.allocation.c[i]) << "type " << i;
    EXPECT_EQ(std::strtod(fields[19].c_str(), nullptr), run.allocation.z[i]) << "type " << i;
    // Column 18 starts the refined block; column 22 is its tax.
    EXPECT_EQ(std::strtod(fields[22].c_str(), nullptr), run.allocation.z[i] - run.allocation.c[i]);
    EXPECT_EQ(fields[24].empty(), i == 100) << "a marginal rate to the next type but for the last";
    // The first-best: no wedge for any type that works, and its tax.
    const double firstC = std::strtod(fields[25].c_str(), nullptr);
    const double firstZ = std::strtod(fields[26].c_str(), nullptr);
    EXPECT_EQ(std::strtod(fields[29].c_str(), nullptr), firstZ - firstC) << i;
    // Column 31 is the first-best marginal rate. It is empty exactly for types with zero income
    // and otherwise within 1e-6 of zero.
    EXPECT_EQ(fields[31].empty(), firstZ == 0.0) << i;
    if (firstZ > 0.0) {
      EXPECT_NEAR(std::strtod(fields[31].c_str(), nullptr), 0.0, 1e-6) << i;
    }
    // No carriage return may appear, so rows end in a bare newline.
    EXPECT_EQ(line.find('\r'), std::string::npos);
  }
  // One row for each of the built-in economy's 100 types, and no more.
  EXPECT_EQ(rows, 100);
}

TEST_F(ReportCli, AnOptionItCannotUseIsOneLine) {
  // Like every other refusal: the program's name, the reason, nothing else.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--bogus"}, std::vector<std::string>{"--jobs"},
        std::vector<std::string>{"--jobs", "0"}}) {
    // An unknown option, --jobs with no value, and --jobs 0 must all be refused in the same shape.
    const Outcome outcome = report(args);
    EXPECT_EQ(outcome.status, 2) << args[0];
    // rfind at position 0 checks that the message starts with the program's name.
    EXPECT_EQ(outcome.err.rfind("optimal-tax-report: ", 0), 0u) << outcome.err;
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << "one line: " << outcome.err;
  }
}

TEST_F(ReportCli, PathsThatAreEmptyOrLookLikeOptionsAreUsageErrors) {
  struct Case {
    const char* why;
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {"an empty output directory", {"--output-dir", ""}, "the output directory must not be empty"},
      {"a forgotten value",
       {"--output-dir", "--json"},
       "the output directory \"--json\" looks like an option"},
      {"an empty allocation file", {"--allocation", ""}, "the allocation file must not be empty"},
      {"an economy file that is an option", {"--economy", "-h"}, "looks like an option"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = report(c.args);
    EXPECT_EQ(outcome.status, 2) << c.why;
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << c.why << ": " << outcome.err;
  }
  // The path is relative, so this looks in the test process's working directory, where an
  // in-process run would have created it.
  EXPECT_FALSE(fs::exists("--json")) << "no directory named like the option";
}

// OPTIMAL_TAX_REPORT_PROGRAM is a preprocessor macro naming the built report executable that the
// ReportProgram tests launch.
const fs::path kReportProgram = OPTIMAL_TAX_REPORT_PROGRAM;

using ReportProgram = testing::ScratchDirectory;

TEST_F(ReportProgram, AFailedWriteToStandardOutputIsAnError) {
  // /dev/full is a real device whose every write fails with ENOSPC; a closed
  // standard output fails with EBADF.
  struct Case {
    const char* why;
    std::vector<std::string> args;
    bool closed;
  };
  // Summary, JSON, help and version output must each turn a failed write into status 1 and one
  // line that carries the system's error text.
  const Case cases[] = {
      {"the summary into a full device", {}, false},
      {"JSON into a full device", {"--json"}, false},
      {"help into a full device", {"--help"}, false},
      {"the version into a full device", {"--version"}, false},
      {"the summary with standard output closed", {}, true},
      {"help with standard output closed", {"--help"}, true},
  };
  for (const Case& c : cases) {
    testing::ChildOptions options;
    options.args = c.args;
    options.closeStdout = c.closed;
    // A closed standard output needs no path. Otherwise standard output is redirected to
    // /dev/full.
    options.stdoutPath = c.closed ? "" : "/dev/full";
    const testing::Finished run = testing::runProcess(kReportProgram, dir_, options);
    EXPECT_EQ(run.status, 1) << c.why;
    // These are the usual strerror texts for EBADF and ENOSPC; the message must end with exactly
    // that text and a newline.
    const std::string reason = c.closed ? "Bad file descriptor" : "No space left on device";
    EXPECT_EQ(run.err, "optimal-tax-report: cannot write to standard output: " + reason + "\n")
        << c.why;
  }
}

TEST_F(ReportProgram, AMissingSolverProgramIsStatusFourNamingThePathItLookedIn) {
  // The report alone, without its solver program beside it: everything but
  // the optimum is written and shown, and the status says the run is short.
  fs::create_directories(dir_ / "bin");
  // The binary is copied alone into bin, so the report finds no solver in its own directory, and
  // the error must name that path.
  fs::copy_file(kReportProgram, dir_ / "bin" / "optimal-tax-report");
  const fs::path lonely = dir_ / "bin" / "optimal-tax-report";
  testing::ChildOptions options;
  options.args = {"--output-dir", "out"};
  // The child runs in dir_, so the relative out lands in dir_/out.
  const testing::Finished run = testing::runProcess(lonely, dir_, options);
  EXPECT_EQ(run.status, 4) << run.err;
  EXPECT_NE(run.err.find((dir_ / "bin" / "optimal-tax-optimum").string() + " is missing"),
            std::string::npos)
      << run.err;
  // Despite status 4, the flat-tax summary and the chart are still produced: the missing solver
  // costs only the optimum.
  EXPECT_NE(run.out.find("Best flat tax"), std::string::npos) << run.out;
  EXPECT_TRUE(fs::exists(dir_ / "out" / "schedule.svg"));
  // Without the optimum it was never needed.
  options.args = {"--output-dir", "out", "--no-optimum"};
  const testing::Finished without = testing::runProcess(lonely, dir_, options);
  EXPECT_EQ(without.status, 0) << without.err;
  EXPECT_EQ(without.err, "");
}

TEST_F(ReportProgram, ASweepRunsOneJobPerCoreItMayUseByDefault) {
  // Held to one core, as a batch system may hold a job on a larger node.
  const fs::path taskset = "/usr/bin/taskset";
  if (!fs::exists(taskset)) {
    GTEST_SKIP() << "no taskset to hold the program to one core";
  }
  // The default for --jobs shown in --help must follow the CPU affinity rather than the machine's
  // core count. Held to one CPU, the help line must end in =1.
  cpu_set_t allowed;
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  // Finds the lowest CPU this test may run on, so taskset -c pins the child to a CPU that exists
  // and is allowed.
  int first = 0;
  while (!CPU_ISSET(first, &allowed)) {
    ++first;
  }
  testing::ChildOptions options;
  options.wrapper = taskset.string();
  options.wrapperArgs = {"-c", std::to_string(first)};
  options.args = {"--help"};
  const testing::Finished run = testing::runProcess(kReportProgram, dir_, options);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::size_t option = run.out.find("--jobs");
  ASSERT_NE(option, std::string::npos) << run.out;
  // Takes the help text from --jobs up to the next newline; its last two characters carry the
  // default.
  const std::string line = run.out.substr(option, run.out.find('\n', option) - option);
  EXPECT_EQ(line.substr(line.size() - 2), "=1") << line;
}

TEST_F(ReportProgram, AFailedRunRemovesTheDirectoriesItCreatedAndNothingElse) {
  // A file-size limit of zero: the output directories can be made, the chart
  // cannot be written. What the run made goes; what was there stays.
  fs::create_directories(dir_ / "existing");
  testing::ChildOptions options;
  options.args = {"--output-dir", "existing/new/charts"};
  options.fileSizeLimit = 0;
  const testing::Finished run = testing::runProcess(kReportProgram, dir_, options);
  EXPECT_EQ(run.status, 1);
  // The error names the chart's path relative to the working directory, as it was given, together
  // with the system's text for the size limit.
  EXPECT_NE(run.err.find("existing/new/charts/schedule.svg"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
  EXPECT_TRUE(fs::is_directory(dir_ / "existing"));
  EXPECT_TRUE(entries(dir_ / "existing").empty()) << "the new directories are removed";
  // The allocation table failing after the chart was written: the chart's new
  // directory stays only if the chart is kept - it is not: the run failed.
  options.args = {"--output-dir", "fresh", "--allocation", "/proc/no/such/dir/a.csv"};
  // The second run uses -1 in place of 0 so that the chart can be written and the failure falls on
  // the allocation table under /proc.
  options.fileSizeLimit = -1;
  const testing::Finished second = testing::runProcess(kReportProgram, dir_, options);
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.err.find("a.csv"), std::string::npos) << second.err;
}

TEST_F(ReportProgram, AStoppedRunLeavesNoTemporaryChart) {
  // Stopped at moments seen from outside: once it computes (it has become
  // the report), while its solver program works (it has a child), and while
  // it writes (a file open under the output directory).
  const int signals[] = {SIGTERM, SIGINT, SIGHUP};
  const fs::path charts = dir_ / "out" / "charts";
  // 45 runs, 15 per signal. Signal and moment are both taken from run % 3, so SIGTERM always comes
  // at the first moment, SIGINT at the second and SIGHUP at the third.
  for (int run = 0; run < 45; ++run) {
    const int signal = signals[run % 3];
    int outFd = -1;
    int errFd = -1;
    testing::ChildOptions options;
    options.args = {"--output-dir", "out/charts"};
    const pid_t child = testing::startProcess(kReportProgram, dir_, options, outFd, errFd);
    ASSERT_GT(child, 0);
    const int moment = run % 3;
    // The signal is sent as soon as catchMoment returns for the chosen condition on the child.
    testing::catchMoment(child, [&] {
      switch (moment) {
        case 0:
          return testing::hasBecome(child, kReportProgram);
        case 1:
          return testing::hasChildProcess(child);
        default:
          return !testing::fileOpenUnder(child, dir_ / "out").empty();
      }
    });
    ::kill(child, signal);
    const testing::Finished finished = testing::finish(child, outFd, errFd);
    // A run that finished before the signal arrived counts as well. Otherwise the child must die
    // of that very signal.
    EXPECT_TRUE(finished.signal == signal || finished.status == 0) << "run " << run;
    // The chart directory may not exist yet. If it does, the chart's name is the only one allowed,
    // so a stray temporary file fails the run that left it.
    if (fs::exists(charts)) {
      for (const std::string& name : entries(charts)) {
        ASSERT_EQ(name, kChartFileName) << "run " << run << " left " << name;
      }
    }
  }
}

TEST_F(ReportProgram, ATimeLimitBoundsTheWholeRunAndWritesNothingPastIt) {
  // 100,000 types: its flat tax alone takes far longer than a millisecond
  // on any machine, so the limit falls due while the report still computes.
  std::ofstream(dir_ / "large.toml") << "[skills]\ntypes = 100000\nquantiles = \"exact\"\n";
  fs::create_directories(dir_ / "out");
  // An earlier chart is planted so the test can tell that the stopped run left it exactly as it
  // was.
  std::ofstream(dir_ / "out" / kChartFileName) << "an earlier chart";
  testing::ChildOptions options;
  options.args = {"--economy",    "large.toml",  "--output-dir", "out",
                  "--allocation", "fresh/a.csv", "--time-limit", "0.001"};
  const testing::Finished stopped = testing::runProcess(kReportProgram, dir_, options);
  // Status 5 with one fixed message and nothing on standard output. The earlier chart must be
  // intact, out must hold no other file, and fresh, meant for the table, must never have been
  // made.
  EXPECT_EQ(stopped.status, 5);
  EXPECT_EQ(stopped.err,
            "optimal-tax-report: the run took longer than its time limit of 0.001 s "
            "(--time-limit) and was stopped; nothing is written\n");
  EXPECT_TRUE(stopped.out.empty());
  EXPECT_EQ(testing::readFile(dir_ / "out" / kChartFileName), "an earlier chart");
  EXPECT_EQ(entries(dir_ / "out"), std::vector<std::string>{kChartFileName});
  EXPECT_FALSE(fs::exists(dir_ / "fresh"));
  // Within its limit a run is the same as without one.
  options.args = {"--output-dir", "out", "--time-limit", "3600"};
  const testing::Finished finished = testing::runProcess(kReportProgram, dir_, options);
  EXPECT_EQ(finished.status, 0) << finished.err;
  EXPECT_NE(testing::readFile(dir_ / "out" / kChartFileName), "an earlier chart");
}

TEST_F(ReportProgram, RunningOutOfMemoryIsReportedInOneLine) {
  if (testing::kUnderAddressSanitizer) {
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than these limits";
  }
  std::ofstream(dir_ / kChartFileName) << "an earlier chart";
  // Every memory limit that stops the run must produce this exact line; the lambda is handed over
  // to check that the earlier chart survives.
  const int reported = testing::runUnderGrowingMemoryLimits(
      kReportProgram, dir_, "optimal-tax-report: out of memory: cannot compute the schedule\n",
      [&] { EXPECT_EQ(testing::readFile(dir_ / kChartFileName), "an earlier chart"); });
  EXPECT_GT(reported, 0) << "some limit lets the program start but not finish";
}

TEST_F(ReportCli, ShowsTheOptimumAndTheFirstBestBesideTheRefinement) {
  const Outcome json = report({"--json", "--output-dir", dir_.string()});
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json parsed = nlohmann::json::parse(json.out);
  const nlohmann::json& optimum = parsed["optimum"];
  ASSERT_TRUE(optimum["solved"].get<bool>()) << optimum["solver_status"];
  const double flat = parsed["welfare"]["flat_tax"].get<double>();
  const double refined = parsed["welfare"]["refined"].get<double>();
  const double best = optimum["welfare"].get<double>();
  EXPECT_GT(best, refined);
  EXPECT_LT(best, parsed["first_best"]["welfare"].get<double>());
  // Checks the share of the attainable gain reached. With flat welfare 1.0, refined 1.6 and
  // optimum 2.0, it would be 0.6 / 1.0 = 0.6.
  EXPECT_DOUBLE_EQ(optimum["share_of_gain_reached"].get<double>(),
                   (refined - flat) / (best - flat));
  // The solved optimum must respect incentive compatibility to within 1e-7 and report a positive
  // multiplier on the budget.
  EXPECT_LE(optimum["largest_incentive_violation"].get<double>(), 1e-7);
  EXPECT_GT(optimum["budget_multiplier"].get<double>(), 0.0);
  EXPECT_TRUE(optimum["bunched_groups"].is_array());
  EXPECT_TRUE(optimum["global"].get<bool>()) << "the built-in optimum is certified global";
  // The optimum's rates at the quoted types, and no distortion at the top.
  for (const char* quoted : {"p10", "p25", "p50", "p75", "p90", "p99", "top"}) {
    EXPECT_TRUE(optimum["marginal_rate"][quoted].is_number()) << quoted;
    EXPECT_TRUE(optimum["average_rate"][quoted].is_number()) << quoted;
  }
  EXPECT_NEAR(optimum["marginal_rate"]["top"].get<double>(), 0.0, 1e-6);
  // Consumption equivalents: refined < optimum < first-best, all gains.
  const nlohmann::json& equivalent = parsed["consumption_equivalent"];
  EXPECT_GT(equivalent["refined"].get<double>(), 0.0);
  EXPECT_LT(equivalent["refined"].get<double>(), equivalent["optimum"].get<double>());
  EXPECT_LT(equivalent["optimum"].get<double>(), equivalent["first_best"].get<double>());
  EXPECT_NEAR(equivalent["optimum"].get<double>(), 0.0026, 0.0001) << "0.26 % for everybody";
  const std::string chart = testing::readFile(dir_ / kChartFileName);
  EXPECT_NE(chart.find("optimum-rate-point"), std::string::npos);
  EXPECT_NE(chart.find("optimum, solved directly"), std::string::npos) << "in the legend";

  const Outcome table = report({"--output-dir", dir_.string()});
  EXPECT_NE(table.out.find("share of attainable gain reached"), std::string::npos);
  EXPECT_NE(table.out.find("First-best bound (skills seen)"), std::string::npos);
  EXPECT_LT(table.out.find("Optimum, solved directly"), table.out.find("Refinement"))
      << "the optimum leads, the local search follows";
  EXPECT_NE(table.out.find("value of one more unit of revenue"), std::string::npos);
  EXPECT_NE(table.out.find("global optimum                        yes"), std::string::npos);
}

TEST_F(ReportCli, NoOptimumSkipsTheSolve) {
  // --no-optimum removes both the optimum and the first_best sections from the JSON, and the
  // optimum's point from the chart.
  const Outcome json = report({"--json", "--no-optimum", "--output-dir", dir_.string()});
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json parsed = nlohmann::json::parse(json.out);
  EXPECT_FALSE(parsed.contains("optimum"));
  EXPECT_FALSE(parsed.contains("first_best"));
  EXPECT_EQ(testing::readFile(dir_ / kChartFileName).find("optimum-rate-point"), std::string::npos);
}

TEST_F(ReportCli, NoRefinementSkipsTheLocalSearchAndTheOptimumStartsFromTheFlatTax) {
  const fs::path file = dir_ / "exact.toml";
  // 300 exact types is the largest size the refinement still runs for by default, so only
  // --no-refinement keeps it out here.
  std::ofstream(file) << "[skills]\nquantiles = \"exact\"\ntypes = 300\n";
  const Outcome json = report(
      {"--economy", file.string(), "--no-refinement", "--json", "--output-dir", dir_.string()});
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json parsed = nlohmann::json::parse(json.out);
  EXPECT_FALSE(parsed["refinement"]["run"].get<bool>());
  // The refinement's fields stay in the JSON as null rather than disappearing, unlike the
  // optimum's section under --no-optimum.
  EXPECT_TRUE(parsed["welfare"]["refined"].is_null());
  EXPECT_TRUE(parsed["consumption_equivalent"]["refined"].is_null());
  EXPECT_TRUE(parsed["optimum"]["solved"].get<bool>()) << parsed["optimum"]["solver_status"];
  EXPECT_EQ(parsed["optimum"]["start"], "flat-tax allocation")
      << "the run's allocation, which without refinement is the flat tax's";
  // With no refined welfare the share of the gain has no numerator, so it is null as well.
  EXPECT_TRUE(parsed["optimum"]["share_of_gain_reached"].is_null());
  EXPECT_GT(parsed["consumption_equivalent"]["optimum"].get<double>(), 0.0);
  const Outcome table =
      report({"--economy", file.string(), "--no-refinement", "--output-dir", dir_.string()});
  EXPECT_NE(
      table.out.find("Refinement (the local search of optimal-tax)\n  not run (--no-refinement)"),
      std::string::npos)
      << table.out;
  EXPECT_EQ(testing::readFile(dir_ / kChartFileName).find("refined-bundle"), std::string::npos);
}

TEST(SolverProgram, AMissingSolverLeavesTheRestOfTheReport) {
  // Calls the solver step directly in this process with solver paths that cannot answer, then
  // checks how summarize and the JSON show the failure.
  const OptimumReport missing = solveOptimumInSolverProgram(
      testing::builtInRun(), solverAt("/nonexistent/optimal-tax-optimum"));
  EXPECT_EQ(missing.secondBest.status, OptimumStatus::SolverFailed);
  EXPECT_NE(missing.secondBest.solverMessage.find("is missing"), std::string::npos);
  ScheduleSummary summary = summarize(testing::builtInRun(), &missing);
  const std::string table = summaryTable(summary);
  EXPECT_NE(table.find("not found: the solver program /nonexistent/optimal-tax-optimum is "
                       "missing; the refined schedule stands"),
            std::string::npos)
      << table;
  // Without the refinement, what stands is the flat tax.
  auto unrefined = std::make_unique<ModelRun>(Economy::builtIn(), false);
  // builtInRun is the refined run, so a run without the refinement is computed here to see the
  // flat tax named as what stands.
  ASSERT_EQ(computeModel(*unrefined), RunStatus::Completed);
  EXPECT_NE(summaryTable(summarize(*unrefined, &missing)).find("missing; the flat tax stands"),
            std::string::npos);
  const nlohmann::json json = nlohmann::json::parse(summaryJson(summary));
  EXPECT_TRUE(json["optimum"]["welfare"].is_null()) << "never a NaN";
  EXPECT_FALSE(json["optimum"]["solved"].get<bool>());
  // A solver that is not one: it ends without an answer, whether it ends
  // before the request is written or after (tried often enough to see both).
  for (int attempt = 0; attempt < 20; ++attempt) {
    const OptimumReport wrong =
        solveOptimumInSolverProgram(testing::builtInRun(), solverAt("/bin/true"));
    EXPECT_EQ(wrong.secondBest.solverMessage, "the solver ended without an answer")
        << "attempt " << attempt;
  }
  // OPTIMAL_TAX_CRASHING_SOLVER is a macro naming an executable used as the solver; the message it
  // produces must mention a crash.
  const OptimumReport crashed =
      solveOptimumInSolverProgram(testing::builtInRun(), solverAt(OPTIMAL_TAX_CRASHING_SOLVER));
  EXPECT_NE(crashed.secondBest.solverMessage.find("the solver crashed"), std::string::npos)
      << crashed.secondBest.solverMessage;
}

TEST_F(ReportProgram, AnEconomyTooLargeForMemoryIsRefusedUpFrontWithWhatItWouldNeed) {
  if (testing::kUnderAddressSanitizer) {
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than this limit";
  }
  std::ofstream(dir_ / "million.toml") << "[skills]\nquantiles = \"exact\"\ntypes = 1000000\n";
  testing::ChildOptions options;
  options.args = {"--economy", "million.toml", "--refinement", "--output-dir", "out"};
  // 1L << 30 is a 1 GiB address-space limit, too small for a million types with the refinement
  // forced on, so the size estimate must refuse the economy before computing.
  options.addressLimit = 1L << 30;
  const testing::Finished run = testing::runProcess(kReportProgram, dir_, options);
  EXPECT_EQ(run.status, 2) << run.err;
  // The message starts with the type count and its memory estimate, and it must suggest
  // --no-refinement as a way to shrink it.
  EXPECT_EQ(run.err.rfind("optimal-tax-report: 1000000 types would need about ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find("--no-refinement leaves out the largest tables"), std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(dir_ / "out")) << "nothing computed, nothing written";
}

TEST_F(ReportCli, TheRefinementRunsByDefaultOnlyWhereItFinishes) {
  // 400 types: beyond the 300 the refinement runs for by default. The
  // summary says why it did not run, and --refinement runs it all the same.
  std::ofstream(dir_ / "fine.toml")
      << "[skills]\nquantiles = \"exact\"\ntypes = 400\n[refinement]\nmax_passes = 3\n";
  const std::string economy = (dir_ / "fine.toml").string();
  const Outcome skipped =
      report({"--economy", economy, "--no-optimum", "--json", "--output-dir", dir_.string()});
  ASSERT_EQ(skipped.status, 0) << skipped.err;
  const nlohmann::json json = nlohmann::json::parse(skipped.out);
  // The economy has 400 exact types, so the refinement is skipped by default and the JSON says
  // why.
  EXPECT_NE(
      json["refinement"]["not_run_because"].get<std::string>().find("more than 300 types (400)"),
      std::string::npos)
      << json["refinement"];
  const Outcome asked = report({"--economy", economy, "--no-optimum", "--refinement", "--json",
                                "--output-dir", dir_.string()});
  ASSERT_EQ(asked.status, 0) << asked.err;
  EXPECT_EQ(nlohmann::json::parse(asked.out)["refinement"]["passes"].get<int>(), 3);
  // Asking for and against the refinement at once is contradictory and is refused as a usage
  // error.
  const Outcome both = report({"--refinement", "--no-refinement"});
  EXPECT_EQ(both.status, 2);
  // The built-in economy's 100 types refine as always.
  const Outcome builtIn = report({"--no-optimum", "--json", "--output-dir", dir_.string()});
  // This is the same pass count that PrintsJsonForScripts expects for the built-in economy.
  EXPECT_EQ(nlohmann::json::parse(builtIn.out)["refinement"]["passes"].get<int>(), 211);
}

TEST_F(ReportProgram, JsonOnStandardOutputIsJsonOnly) {
  // Nothing the solver says may reach standard output.
  testing::ChildOptions options;
  options.args = {"--json"};
  const testing::Finished run = testing::runProcess(kReportProgram, dir_, options);
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json parsed = nlohmann::json::parse(run.out);
  // Parsing the whole of standard output as one JSON document fails if anything else reached it,
  // and standard error must stay empty too.
  EXPECT_TRUE(parsed["optimum"]["solved"].get<bool>()) << parsed["optimum"]["solver_status"];
  EXPECT_EQ(run.err, "");
}

TEST_F(ReportProgram, ExitsWithTwoOnAnUnknownOption) {
  // Goes through the shell with std::system, so the raw wait status is decoded with WIFEXITED and
  // WEXITSTATUS; standard error is discarded.
  const std::string command = std::string(OPTIMAL_TAX_REPORT_PROGRAM) + " --bogus 2>/dev/null";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
}  // namespace optimal_tax

namespace optimal_tax {
namespace {

using ReportPaths = testing::ScratchDirectory;

TEST_F(ReportPaths, OutputsThatAreNoFilesOrNameAnotherFileOfTheRunAreRefusedBeforeAnyWork) {
  // Sets up a FIFO, a link to /dev/null and a 50-type economy file as outputs the run must refuse
  // to write to.
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  fs::create_symlink("/dev/null", dir_ / "null-link");
  std::ofstream(dir_ / "e.toml") << "[skills]\ntypes = 50\n";
  const std::string out = (dir_ / "out").string();
  struct Case {
    const char* why;
    std::vector<std::string> args;
    const char* message;
  };
  // The chart path spelt with .. and . must still be recognised as the chart's, so the check
  // cannot rest on the text of the path alone.
  const Case cases[] = {
      {"a device", {"--allocation", "/dev/null"}, "is not a regular file"},
      {"a pipe", {"--allocation", (dir_ / "pipe").string()}, "is not a regular file"},
      {"a link to a device",
       {"--allocation", (dir_ / "null-link").string()},
       "is not a regular file"},
      {"the chart's own file",
       {"--allocation", out + "/schedule.svg"},
       "is the file the chart goes to"},
      {"the chart's file by another way",
       {"--allocation", out + "/../out/./schedule.svg"},
       "is the file the chart goes to"},
      {"the economy file",
       {"--economy", (dir_ / "e.toml").string(), "--allocation", (dir_ / "e.toml").string()},
       "is the economy file, which the run reads"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // --no-optimum keeps each run short. The shared out path is what shows, by its absence
    // afterwards, that no work began.
    args.insert(args.end(), {"--no-optimum", "--output-dir", out});
    const Outcome outcome = report(args);
    EXPECT_EQ(outcome.status, 2) << c.why << ": " << outcome.err;
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << c.why << ": " << outcome.err;
    EXPECT_FALSE(fs::exists(dir_ / "out")) << c.why << ": nothing is written";
  }
  // The refused targets are all left as they were: the device, the FIFO, the link and the economy
  // file's text.
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_TRUE(fs::is_fifo(dir_ / "pipe"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "null-link"));
  EXPECT_EQ(testing::readFile(dir_ / "e.toml"), "[skills]\ntypes = 50\n");
}

}  // namespace
}  // namespace optimal_tax
