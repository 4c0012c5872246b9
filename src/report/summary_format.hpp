// The summary as a table for people and as JSON for scripts.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "report/summary.hpp"

namespace optimal_tax {

std::string summaryTable(const ScheduleSummary& summary);

// Every figure at full precision (shortest round-trip form), the economy
// with every key filled in, and the warnings.
std::string summaryJson(const ScheduleSummary& summary);

// The economy as the sections and keys of an economy file.
nlohmann::ordered_json economyJson(const Economy& economy);

}  // namespace optimal_tax
