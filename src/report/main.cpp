// optimal-tax-report: the schedule of optimal-tax as a chart and a summary.
#include <csignal>
#include <iostream>

#include "report/report_cli.hpp"

int main(int argc, char** argv) {
  std::signal(SIGXFSZ, SIG_IGN);  // a file-size limit is a write error, reported
  return optimal_tax::runReport(argc, argv, std::cout, std::cerr);
}
