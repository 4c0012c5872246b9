// The summary as a table for people and as JSON for scripts.
#pragma once

#include <string>

#include "report/summary.hpp"

namespace optimal_tax {

std::string summaryTable(const ScheduleSummary& summary);

// Every figure at full precision (shortest round-trip form).
std::string summaryJson(const ScheduleSummary& summary);

}  // namespace optimal_tax
