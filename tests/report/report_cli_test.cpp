#include "report/report_cli.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch_directory.hpp"

namespace optimal_tax {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

Outcome report(std::vector<std::string> args) {
  args.insert(args.begin(), "optimal-tax-report");
  std::vector<const char*> argv;
  for (const std::string& a : args) {
    argv.push_back(a.c_str());
  }
  std::ostringstream out;
  std::ostringstream err;
  Outcome outcome;
  outcome.status = runReport(static_cast<int>(argv.size()), argv.data(), out, err);
  outcome.out = out.str();
  outcome.err = err.str();
  return outcome;
}

using ReportCli = testing::ScratchDirectory;

TEST_F(ReportCli, RejectsACommandLineItCannotUse) {
  struct Case {
    const char* why;
    std::vector<std::string> args;
    const char* mentioned;
  };
  const Case cases[] = {
      {"an unknown option", {"--colour"}, "--colour"},
      {"a missing value", {"--output-dir"}, "--output-dir"},
      {"a stray argument", {"schedule.png"}, "schedule.png"},
      {"a flag given a value that is no yes or no", {"--json=maybe"}, "maybe"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = report(c.args);
    EXPECT_EQ(outcome.status, 2) << c.why;
    EXPECT_EQ(outcome.out, "") << c.why;
    EXPECT_NE(outcome.err.find(c.mentioned), std::string::npos) << c.why << ": " << outcome.err;
    EXPECT_NE(outcome.err.find("--help"), std::string::npos) << c.why;
  }
}

TEST_F(ReportCli, AnswersHelpAndVersionWithoutComputing) {
  const Outcome help = report({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"--output-dir", "--json", "--version", "--help"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  const Outcome version = report({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_NE(version.out.find("optimal-tax-report 1.0.0"), std::string::npos) << version.out;
}

TEST_F(ReportCli, WritesTheChartAndPrintsTheSummary) {
  const fs::path nested = dir_ / "charts" / "2026";
  const Outcome outcome = report({"--output-dir", nested.string()});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_NE(outcome.out.find("rows in the result file               93"), std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(nested / kChartFileName));
  EXPECT_EQ(entries(nested).size(), 1u);
  EXPECT_GT(fs::file_size(nested / kChartFileName), 10000u);
}

TEST_F(ReportCli, PrintsJsonForScripts) {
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
    EXPECT_NE(outcome.err.find((c.directory / kChartFileName).string()), std::string::npos)
        << c.why << ": " << outcome.err;
  }
  EXPECT_EQ(std::ifstream(notADirectory).get(), 'x') << "the file is untouched";
  EXPECT_EQ(entries(blocked).size(), 1u) << "no temporary file left beside the obstacle";
  EXPECT_TRUE(fs::is_directory(blocked / kChartFileName));
}

TEST(ReportProgram, ExitsWithTwoOnAnUnknownOption) {
  const std::string command = std::string(OPTIMAL_TAX_REPORT_PROGRAM) + " --bogus 2>/dev/null";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
}  // namespace optimal_tax
