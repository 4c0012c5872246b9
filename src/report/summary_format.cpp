#include "report/summary_format.hpp"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace optimal_tax {

namespace {

std::string format(const char* pattern, double value) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, pattern, value);
  return buffer;
}

std::string row(const std::string& label, const std::string& value) {
  std::string line = "  " + label;
  line.resize(40, ' ');
  return line + value + "\n";
}

std::string violation(double value) {
  return format("%+.3e", value) + (value > 0.0 ? "  (some type envies another)" : "  (none)");
}

}  // namespace

std::string summaryTable(const ScheduleSummary& s) {
  std::string table = "Optimal income tax of the 100-type economy\n\n";
  table += "Best flat tax\n";
  table += row("marginal rate", format("%.2f", s.flatRate));
  table += row("lump-sum grant", format("%.6f", s.flatGrant));
  table += "Welfare (sum of utilities)\n";
  table += row("under the flat tax", format("%.6f", s.flatWelfare));
  table += row("under the refined schedule", format("%.6f", s.refinedWelfare));
  table += row("gain", format("%+.6f", s.welfareGain));
  table += "Refinement\n";
  table += row("passes run", std::to_string(s.passes));
  table += row("final step", format("%.6g", s.finalStep));
  table += "Total revenue (sum of z - c)\n";
  table += row("before (flat tax)", format("%+.3e", s.revenueBefore));
  table += row("after (refined)", format("%+.3e", s.revenueAfter));
  table += "Largest incentive violation (gain from another's bundle)\n";
  table += row("neighbouring types", violation(s.neighbourViolation));
  table += row("any two types", violation(s.anyViolation));
  table += "Schedule\n";
  table += row("pre-tax income rises with skill", s.incomeRises ? "yes, throughout" : "no");
  table += row("rows in the result file", std::to_string(s.resultRows));
  return table;
}

std::string summaryJson(const ScheduleSummary& s) {
  const nlohmann::ordered_json json = {
      {"flat_tax", {{"rate", s.flatRate}, {"grant", s.flatGrant}}},
      {"welfare",
       {{"flat_tax", s.flatWelfare}, {"refined", s.refinedWelfare}, {"gain", s.welfareGain}}},
      {"refinement", {{"passes", s.passes}, {"final_step", s.finalStep}}},
      {"revenue", {{"before", s.revenueBefore}, {"after", s.revenueAfter}}},
      {"largest_incentive_violation",
       {{"neighbouring_types", s.neighbourViolation}, {"any_two_types", s.anyViolation}}},
      {"income_rises", s.incomeRises},
      {"result_file_rows", s.resultRows},
  };
  return json.dump(2) + "\n";
}

}  // namespace optimal_tax
