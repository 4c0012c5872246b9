// optimal-tax-report: runs the model once, for the built-in economy or one
// read from an economy file, writes schedule.svg into the output directory
// (and the allocation table where asked) and prints a summary of the schedule.
#pragma once

#include <ostream>

namespace optimal_tax {

inline constexpr const char* kChartFileName = "schedule.svg";

// The whole program behind main: 0 on success, 1 when a file cannot be
// written, 2 for a command line or economy file it cannot use, 3 when the
// economy has no solution to refine (nothing is written then).
int runReport(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace optimal_tax
