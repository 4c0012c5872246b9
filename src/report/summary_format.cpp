#include "report/summary_format.hpp"

#include <cstdio>

#include "model/economy_keys.hpp"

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

std::string groups(const std::vector<std::pair<TypeIndex, TypeIndex>>& bunched) {
  if (bunched.empty()) {
    return "none";
  }
  std::string text;
  for (const auto& [first, last] : bunched) {
    text += (text.empty() ? "" : ", ") + std::to_string(first) + "-" + std::to_string(last);
  }
  return text;
}

std::string optimumSection(const ScheduleSummary& s) {
  std::string table = "Optimum of the same problem, solved directly\n";
  if (s.optimumStatus != OptimumStatus::Solved) {
    return table + "  not found: " + s.optimumSolverStatus + "; the refined schedule stands\n";
  }
  table += row("solver", s.optimumSolverStatus + " (from the " + s.optimumStart + ")");
  table += row("global optimum", s.optimumGlobal
                                     ? "yes: a convex relaxation's answer that passes every check"
                                     : "not shown: the best of two local solves");
  table += row("largest incentive violation",
               // A solved optimum holds its binding constraints to the
               // solver's tolerance: what is left is rounding, whose last
               // digits depend on the linear algebra, not a finding. The
               // JSON carries the figure itself.
               s.optimumViolation > 0.0
                   ? "at most " + format("%.0e", kViolationTolerance) + "  (the check's tolerance)"
                   : std::string("none"));
  table += row("types bunched at one income", groups(s.bunchedGroups));
  table += row("value of one more unit of revenue", format("%.6f", s.budgetMultiplier));
  return table;
}

}  // namespace

std::string welfareLabel(const Economy& economy) {
  if (economy.welfare.criterion == WelfareCriterion::Utilitarian) {
    return "sum of utilities";
  }
  return "inequality-averse, aversion " + format("%g", economy.welfare.aversion);
}

std::string summaryTable(const ScheduleSummary& s) {
  std::string table =
      "Optimal income tax of the " + std::to_string(s.typeCount) + "-type economy\n\n";
  table += "Best flat tax\n";
  table += row("marginal rate", format("%.2f", s.flatRate));
  table += row("lump-sum grant", format("%.6f", s.flatGrant));
  table += "Welfare (" + welfareLabel(s.economy) + ")\n";
  table += row("under the flat tax", format("%.6f", s.flatWelfare));
  table += row("under the refined schedule", format("%.6f", s.refinedWelfare));
  table += row("gain", format("%+.6f", s.welfareGain));
  if (s.optimumSolved) {
    table += row("optimum, solved directly", s.optimumStatus == OptimumStatus::Solved
                                                 ? format("%.6f", s.optimumWelfare)
                                                 : std::string("not found"));
    table += row("first-best bound (skills seen)",
                 s.firstBestSolved ? format("%.6f", s.firstBestWelfare) : std::string("not found"));
    if (s.optimumStatus == OptimumStatus::Solved) {
      table +=
          row("share of attainable gain reached", format("%.1f %%", 100.0 * s.shareOfGainReached));
    }
  }
  table += "Refinement\n";
  table += row("passes run", std::to_string(s.passes) + (s.refinementConverged ? "" : " (cap)"));
  table += row("final step", format("%.6g", s.finalStep));
  table += "Total revenue (sum of z - c)\n";
  if (s.requiredRevenue != 0.0) {
    table += row("required", format("%.6f", s.requiredRevenue));
  }
  table += row("before (flat tax)", format("%+.3e", s.revenueBefore));
  table += row("after (refined)", format("%+.3e", s.revenueAfter));
  table += "Largest incentive violation (gain from another's bundle)\n";
  table += row("neighbouring types", violation(s.neighbourViolation));
  table += row("any two types", violation(s.anyViolation));
  table += "Schedule\n";
  table += row("pre-tax income rises with skill", s.incomeRises ? "yes, throughout" : "no");
  table += row("rows in the result file", std::to_string(s.resultRows));
  if (s.optimumSolved) {
    table += optimumSection(s);
  }
  if (!s.warnings.empty()) {
    table += "Warnings\n";
    for (const std::string& warning : s.warnings) {
      table += "  - " + warning + "\n";
    }
  }
  return table;
}

nlohmann::ordered_json economyJson(const Economy& economy) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  for (const EconomyKey& key : economyKeys()) {
    nlohmann::ordered_json& section = json[key.section];
    switch (key.kind) {
      case EconomyKey::Kind::WholeNumber:
        section[key.name] = static_cast<long long>(key.number(economy));
        break;
      case EconomyKey::Kind::Number:
        section[key.name] = key.number(economy);
        break;
      case EconomyKey::Kind::Choice:
        section[key.name] = key.choices[static_cast<std::size_t>(key.choice(economy))];
        break;
      case EconomyKey::Kind::NumberList:
        section[key.name] = key.list(economy);
        break;
    }
  }
  // With levels given, the type count is theirs.
  json["skills"]["types"] = economy.typeCount();
  return json;
}

namespace {

// A number, or null where there is none to give (never NaN).
nlohmann::ordered_json numberOrNull(bool present, double value) {
  return present ? nlohmann::ordered_json(value) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json optimumJson(const ScheduleSummary& s) {
  const bool solved = s.optimumStatus == OptimumStatus::Solved;
  nlohmann::ordered_json bunched = nlohmann::ordered_json::array();
  for (const auto& [first, last] : s.bunchedGroups) {
    bunched.push_back({first, last});
  }
  return {
      {"welfare", numberOrNull(solved, s.optimumWelfare)},
      {"share_of_gain_reached", numberOrNull(solved, s.shareOfGainReached)},
      {"bunched_groups", bunched},
      {"largest_incentive_violation", numberOrNull(solved, s.optimumViolation)},
      {"budget_multiplier", numberOrNull(solved, s.budgetMultiplier)},
      {"solver_status", s.optimumSolverStatus},
      {"solved", solved},
      {"global", solved && s.optimumGlobal},
      {"start", s.optimumStart},
  };
}

}  // namespace

std::string summaryJson(const ScheduleSummary& s) {
  nlohmann::ordered_json json = {
      {"economy", economyJson(s.economy)},
      {"flat_tax", {{"rate", s.flatRate}, {"grant", s.flatGrant}}},
      {"welfare",
       {{"criterion", criterionName(s.economy.welfare.criterion)},
        {"flat_tax", s.flatWelfare},
        {"refined", s.refinedWelfare},
        {"gain", s.welfareGain}}},
      {"refinement",
       {{"passes", s.passes}, {"final_step", s.finalStep}, {"converged", s.refinementConverged}}},
      {"revenue",
       {{"required", s.requiredRevenue}, {"before", s.revenueBefore}, {"after", s.revenueAfter}}},
      {"largest_incentive_violation",
       {{"neighbouring_types", s.neighbourViolation}, {"any_two_types", s.anyViolation}}},
      {"income_rises", s.incomeRises},
      {"result_file_rows", s.resultRows},
      {"warnings", s.warnings},
  };
  if (s.optimumSolved) {
    json["optimum"] = optimumJson(s);
    json["first_best"] = {{"welfare", numberOrNull(s.firstBestSolved, s.firstBestWelfare)},
                          {"solver_status", s.firstBestSolverStatus}};
  }
  return json.dump(2) + "\n";
}

}  // namespace optimal_tax
