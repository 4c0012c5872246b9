/*
 * Renders a sweep's rows three ways: a CSV with every number at full precision, an aligned table
 * for the terminal, and indented JSON. All three read the same SweepPlan, whose withSchedule,
 * withParticipation and best list decide which optional groups of columns or keys appear. The
 * helpers in the anonymous namespace format single cells: shortestText for numbers, empty text for
 * absent optionals, CSV quoting, and the key's value in digits when the key is a whole number. In
 * the CSV, the header, a completed row and a failed row must give the same count of cells, so the
 * three must change together.
 */
#include "sweep/sweep_table.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "files/fixed_format.hpp"

namespace optimal_tax {

namespace {

// An absent value becomes an empty cell, so a missing figure never prints as 0 or NaN.
std::string optionalFull(const std::optional<double>& value) {
  return value ? shortestText(*value) : "";
}

// A CSV field, quoted where it holds a comma, a quote or a line end.
std::string field(const std::string& text) {
  // Text without a comma, quote, CR or LF goes out as it is; otherwise it is wrapped in quotes
  // with each inner quote doubled, so a"b,c comes out as "a""b,c".
  if (text.find_first_of(",\"\n\r") == std::string::npos) {
    return text;
  }
  std::string quoted = "\"";
  for (char c : text) {
    quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  }
  return quoted + "\"";
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    // Several warnings share one cell, separated by "; ", with no separator before the first.
    text += (text.empty() ? "" : "; ") + line;
  }
  return text;
}

// The swept value as the key takes it: a whole number in digits (100000,
// not 1e+05), a number in its shortest exact form.
std::string valueText(const SweepPlan& plan, double value) {
  if (plan.key->kind == EconomyKey::Kind::WholeNumber) {
    // The cast drops any fraction, so 100000.0 prints as 100000 rather than 1e+05.
    return std::to_string(static_cast<long long>(value));
  }
  return shortestText(value);
}

nlohmann::ordered_json optionalJson(const std::optional<double>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// Each best form's welfare, gain over the flat tax as consumption for
// everybody and share of the optimum's gain, under its name.
std::string bestColumns(const SweepPlan& plan) {
  std::string columns;
  // Three columns per form, named by its file stem; each name ends in a comma, so the next header
  // part follows directly.
  for (const SimpleForm& form : plan.best) {
    const std::string name = simpleFormFileStem(form);
    columns +=
        name + "_welfare," + name + "_consumption_equivalent," + name + "_share_of_optimum_gain,";
  }
  return columns;
}

std::string bestFields(const SweepPlan& plan, const SweepRow& r) {
  std::string fields;
  // The loop runs over the plan's forms, not the row's, so every row has three cells for each form
  // the header names; a form the row lacks, or did not find, gives three empty cells.
  for (std::size_t k = 0; k < plan.best.size(); ++k) {
    if (k < r.best.size() && r.best[k].found) {
      const SweepRow::BestForm& b = r.best[k];
      fields += shortestText(b.welfare) + "," + optionalFull(b.gain) + "," +
                optionalFull(b.shareOfOptimumGain) + ",";
    } else {
      fields += ",,,";
    }
  }
  return fields;
}

}  // namespace

std::string sweepCsv(const SweepPlan& plan, const std::vector<SweepRow>& rows) {
  // After the key's column come 17 fixed figure columns, then 2 schedule columns, 3 participation
  // columns and 3 per best form when the plan asks for them, then passes, warnings and error.
  std::string csv =
      field(plan.name()) +
      ",flat_rate,grant,welfare_flat_tax,welfare_refined,welfare_optimum,"
      "welfare_first_best,share_of_gain_reached,marginal_rate_p10,"
      "marginal_rate_p50,marginal_rate_p90,optimum_marginal_rate_p10,"
      "optimum_marginal_rate_p50,optimum_marginal_rate_p90,"
      "optimum_marginal_rate_p99,"
      "consumption_equivalent_refined,consumption_equivalent_optimum,"
      "consumption_equivalent_first_best," +
      std::string(plan.withSchedule ? "schedule_surplus_per_type,"
                                      "schedule_consumption_equivalent_to_optimum,"
                                    : "") +
      std::string(plan.withParticipation ? "share_not_working_flat_tax,share_not_working_optimum,"
                                           "transfer_optimum,"
                                         : "") +
      bestColumns(plan) + "passes,warnings,error\n";
  for (const SweepRow& r : rows) {
    csv += valueText(plan, r.value) + ",";
    if (r.completed) {
      // Without refinement, the refined welfare, the share of gain and the three refined rates
      // stay empty whatever the row holds; the ",," stands for three empty cells, because the
      // comma after the third is added next.
      const bool refined = r.refinementRun;
      csv += shortestText(r.flatRate) + "," + shortestText(r.grant) + "," +
             shortestText(r.flatWelfare) + "," + (refined ? shortestText(r.refinedWelfare) : "") +
             "," + (r.optimumSolved ? shortestText(r.optimumWelfare) : "") + "," +
             (r.firstBestSolved ? shortestText(r.firstBestWelfare) : "") + "," +
             (r.optimumSolved && refined ? shortestText(r.shareOfGainReached) : "") + "," +
             (refined ? optionalFull(r.rate10) + "," + optionalFull(r.rate50) + "," +
                            optionalFull(r.rate90)
                      : std::string(",,")) +
             "," + optionalFull(r.optimumRate10) + "," + optionalFull(r.optimumRate50) + "," +
             optionalFull(r.optimumRate90) + "," + optionalFull(r.optimumRate99) + "," +
             optionalFull(r.refinedEquivalent) + "," + optionalFull(r.optimumEquivalent) + "," +
             optionalFull(r.firstBestEquivalent) + "," +
             (plan.withSchedule ? optionalFull(r.scheduleSurplus) + "," +
                                      optionalFull(r.scheduleEquivalentToOptimum) + ","
                                : std::string()) +
             (plan.withParticipation
                  ? optionalFull(r.flatNotWorking) + "," + optionalFull(r.optimumNotWorking) + "," +
                        optionalFull(r.optimumTransfer) + ","
                  : std::string()) +
             bestFields(plan, r) + std::to_string(r.passes) + ",";
    } else {
      // 18 commas: 17 empty figure cells plus an empty passes cell, matching the completed branch;
      // the optional groups then add theirs, so warnings and error still land in their own
      // columns.
      csv += ",,,,,,,,,,,,,,,,,,";
      csv += plan.withSchedule ? ",," : "";
      csv += plan.withParticipation ? ",,," : "";
      csv += std::string(3 * plan.best.size(), ',');
    }
    // Every row, completed or failed, ends with its warnings and its error.
    csv += field(joined(r.warnings)) + "," + field(r.error) + "\n";
  }
  return csv;
}

// The optimum first (its gain as consumption for everybody, its marginal
// rates at the 10th, 50th, 90th and 99th percentiles), then the refinement's
// share of the attainable gain.
std::string sweepTable(const SweepPlan& plan, const std::vector<SweepRow>& rows) {
  char line[512];
  std::string table = "Sweep of " + plan.name() + " over " + std::to_string(rows.size()) +
                      " values (sweep.csv, sweep.svg)\n\n";
  // The first column as wide as the key's name, so that a long one keeps
  // the others in line; the groups of columns stand apart.
  const int keyWidth = std::max(14, static_cast<int>(plan.name().size()));
  // Two header lines, a group title and the column names, use the same widths as the row format
  // below so that the columns line up.
  std::snprintf(line, sizeof line, "  %-*s %9s %12s   %-35s   %12s\n", keyWidth, "", "best flat",
                "optimum:", "optimum's marginal rate at", "refinement's");
  table += line;
  std::snprintf(line, sizeof line, "  %-*s %9s %12s   %8s %8s %8s %8s   %12s\n", keyWidth,
                plan.name().c_str(), "rate", "consumption", "p10", "p50", "p90", "p99",
                "gain share");
  table += line;
  // Rates print as percentages with two decimals; a magnitude under 5e-5 is set to 0 first, so
  // -3e-5 shows as 0.00 % rather than -0.00 %.
  auto rate = [](const std::optional<double>& value) {
    char text[32] = "-";
    if (value) {
      std::snprintf(text, sizeof text, "%.2f %%",
                    100.0 * (std::fabs(*value) < 5e-5 ? 0.0 : *value));
    }
    return std::string(text);
  };
  for (const SweepRow& r : rows) {
    char value[32];
    // %.6g for a general key, overwritten with plain digits when the key is a whole number.
    std::snprintf(value, sizeof value, "%.6g", r.value);
    if (plan.key->kind == EconomyKey::Kind::WholeNumber) {
      std::snprintf(value, sizeof value, "%lld", static_cast<long long>(r.value));
    }
    // A failed value takes a single line with its error and no columns.
    if (!r.completed) {
      table += "  " + std::string(value) + "  failed: " + r.error + "\n";
      continue;
    }
    char equivalent[32] = "-";
    char share[32] = "-";
    // The sign is always shown: 0.0123 prints as +1.23 %.
    if (r.optimumSolved && r.optimumEquivalent) {
      std::snprintf(equivalent, sizeof equivalent, "%+.2f %%", 100.0 * *r.optimumEquivalent);
    }
    if (r.optimumSolved && r.refinementRun) {
      std::snprintf(share, sizeof share, "%.1f %%", 100.0 * r.shareOfGainReached);
    }
    // The best flat rate prints as a fraction with two decimals, not as a percentage: 0.3456 shows
    // as 0.35.
    std::snprintf(line, sizeof line, "  %-*s %9.2f %12s   %8s %8s %8s %8s   %12s\n", keyWidth,
                  value, r.flatRate, equivalent, rate(r.optimumRate10).c_str(),
                  rate(r.optimumRate50).c_str(), rate(r.optimumRate90).c_str(),
                  rate(r.optimumRate99).c_str(), share);
    table += line;
    if (plan.withSchedule) {
      // The dashes stay unless both the surplus and the optimum of its revenue are present.
      char schedule[160] = "      schedule in force: reform surplus -, optimum of its revenue -";
      if (r.scheduleSurplus && r.scheduleEquivalentToOptimum) {
        std::snprintf(schedule, sizeof schedule,
                      "      schedule in force: reform surplus %.3e per type, optimum of its "
                      "revenue %+.2f %%",
                      *r.scheduleSurplus, 100.0 * *r.scheduleEquivalentToOptimum);
      }
      table += std::string(schedule) + "\n";
    }
    for (const std::string& warning : r.warnings) {
      table += "      warning: " + warning + "\n";
    }
  }
  return table;
}

std::string sweepJson(const SweepPlan& plan, const std::vector<SweepRow>& rows) {
  nlohmann::ordered_json values = nlohmann::ordered_json::array();
  // Null where the row's flags say a figure does not apply, unlike optionalJson, which follows
  // whether a std::optional holds a value.
  auto optional = [](bool present, double value) {
    return present ? nlohmann::ordered_json(value) : nlohmann::ordered_json(nullptr);
  };
  for (const SweepRow& r : rows) {
    // The raw double goes out here, without the whole-number formatting that the CSV and the table
    // give the key.
    values.push_back({
        {"value", r.value},
        {"completed", r.completed},
        {"error", r.error},
        {"flat_rate", optional(r.completed, r.flatRate)},
        {"grant", optional(r.completed, r.grant)},
        {"welfare_flat_tax", optional(r.completed, r.flatWelfare)},
        {"welfare_refined", optional(r.completed && r.refinementRun, r.refinedWelfare)},
        {"welfare_optimum", optional(r.optimumSolved, r.optimumWelfare)},
        {"welfare_first_best", optional(r.firstBestSolved, r.firstBestWelfare)},
        {"share_of_gain_reached",
         optional(r.optimumSolved && r.refinementRun, r.shareOfGainReached)},
        {"optimum_marginal_rate",
         {{"p10", optionalJson(r.optimumRate10)},
          {"p50", optionalJson(r.optimumRate50)},
          {"p90", optionalJson(r.optimumRate90)},
          {"p99", optionalJson(r.optimumRate99)}}},
        {"consumption_equivalent",
         {{"refined", optionalJson(r.refinedEquivalent)},
          {"optimum", optionalJson(r.optimumEquivalent)},
          {"first_best", optionalJson(r.firstBestEquivalent)}}},
        {"passes", r.passes},
        {"warnings", r.warnings},
    });
    // The participation, best and schedule groups are added only when the plan asks for them, so
    // otherwise their keys are missing rather than null.
    if (plan.withParticipation) {
      values.back()["participation"] = {{"share_not_working",
                                         {{"flat_tax", optionalJson(r.flatNotWorking)},
                                          {"optimum", optionalJson(r.optimumNotWorking)}}},
                                        {"transfer_optimum", optionalJson(r.optimumTransfer)}};
    }
    if (!plan.best.empty()) {
      nlohmann::ordered_json best = nlohmann::ordered_json::array();
      // This loop follows the row's own forms, so the array's length is whatever the row holds.
      for (const SweepRow::BestForm& b : r.best) {
        best.push_back({{"name", b.name},
                        {"welfare", optional(b.found, b.welfare)},
                        {"gain", optionalJson(b.gain)},
                        {"share_of_optimum_gain", optionalJson(b.shareOfOptimumGain)}});
      }
      values.back()["best"] = best;
    }
    if (plan.withSchedule) {
      values.back()["schedule"] = {
          {"surplus_per_type", optionalJson(r.scheduleSurplus)},
          {"consumption_equivalent_to_optimum", optionalJson(r.scheduleEquivalentToOptimum)}};
    }
  }
  // ordered_json keeps insertion order, so "key" comes before "values" and each row's keys stay in
  // the order written above.
  const nlohmann::ordered_json json = {{"key", plan.name()}, {"values", values}};
  // Every text in it went through printable() and is valid UTF-8; should
  // one not be, it is shown replaced rather than ending the report.
  return json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace optimal_tax
