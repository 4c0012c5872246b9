// The report run in the test's own process, as the command line would run
// it: its exit status and what it printed on either stream.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "report/report_cli.hpp"

namespace optimal_tax::testing {

struct ReportOutcome {
  int status = -1;
  std::string out;
  std::string err;
};

inline ReportOutcome runReportWith(std::vector<std::string> args) {
  args.insert(args.begin(), "optimal-tax-report");
  std::vector<const char*> argv;
  for (const std::string& a : args) {
    argv.push_back(a.c_str());
  }
  std::ostringstream out;
  std::ostringstream err;
  ReportOutcome outcome;
  outcome.status = runReport(static_cast<int>(argv.size()), argv.data(), out, err);
  outcome.out = out.str();
  outcome.err = err.str();
  return outcome;
}

// A command line the report must refuse: why, the economy file it runs, the
// further arguments, and the words its message holds.
struct RefusalCase {
  const char* why;
  const char* economy;
  std::vector<std::string> more;
  const char* message;
};

// A run refused before it computed anything: status 2, the message on
// standard error, nothing printed and the output directory not made.
inline void expectRefused(const ReportOutcome& outcome, const std::string& why,
                          const std::string& message, const std::filesystem::path& outputDir) {
  EXPECT_EQ(outcome.status, 2) << why;
  EXPECT_NE(outcome.err.find(message), std::string::npos) << why << ": " << outcome.err;
  EXPECT_EQ(outcome.out, "") << why;
  EXPECT_FALSE(std::filesystem::exists(outputDir)) << why;
}

}  // namespace optimal_tax::testing
