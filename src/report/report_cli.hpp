// optimal-tax-report: runs the model once, writes schedule.svg into the
// output directory and prints a summary of the schedule.
#pragma once

#include <ostream>

namespace optimal_tax {

inline constexpr const char* kChartFileName = "schedule.svg";

// The whole program behind main: 0 on success, 1 when the chart cannot be
// written, 2 for a command line it cannot use.
int runReport(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace optimal_tax
