// The report run in the test's own process, as the command line would run
// it: its exit status and what it printed on either stream.
#pragma once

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

}  // namespace optimal_tax::testing
