/*
 * Carries a sweep row between processes as one JSON object whose keys match one to one between
 * encodeRow and decodeRow. Absent optional rates travel as JSON null. failedRow builds the row
 * that stands for a value with no answer.
 */
#include "report/sweep_row.hpp"

#include <nlohmann/json.hpp>

namespace optimal_tax {

namespace {

// An empty optional becomes JSON null, so the key is always present for decodeRow's at().
nlohmann::json optionalNumber(const std::optional<double>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// null reads back as empty; any other value must convert to a double or get throws, which
// decodeRow catches.
std::optional<double> readOptional(const nlohmann::json& value) {
  return value.is_null() ? std::nullopt : std::optional<double>(value.get<double>());
}

// Rows travel from the workers as JSON: numbers keep every bit.
}  // namespace

// Renaming a key here needs the same change in decodeRow, or every row fails to decode.
std::string encodeRow(const SweepRow& r) {
  const nlohmann::json json = {
      {"value", r.value},
      {"completed", r.completed},
      {"error", r.error},
      {"flat_rate", r.flatRate},
      {"grant", r.grant},
      {"flat_welfare", r.flatWelfare},
      {"refined_welfare", r.refinedWelfare},
      {"optimum_solved", r.optimumSolved},
      {"optimum_welfare", r.optimumWelfare},
      {"share", r.shareOfGainReached},
      {"first_best_solved", r.firstBestSolved},
      {"first_best_welfare", r.firstBestWelfare},
      {"rate10", optionalNumber(r.rate10)},
      {"rate50", optionalNumber(r.rate50)},
      {"rate90", optionalNumber(r.rate90)},
      {"passes", r.passes},
      {"warnings", r.warnings},
      {"schedule", r.schedule},
  };
  return json.dump();
}

bool decodeRow(const std::string& text, SweepRow& r) {
  // Parsing with exceptions off returns a discarded value for malformed text instead of throwing.
  const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded()) {
    return false;
  }
  // at() throws on a missing key and get() on a wrong type, so one such field fails the whole row;
  // fields read before the failure stay written in r.
  try {
    r.value = json.at("value").get<double>();
    r.completed = json.at("completed").get<bool>();
    r.error = json.at("error").get<std::string>();
    r.flatRate = json.at("flat_rate").get<double>();
    r.grant = json.at("grant").get<double>();
    r.flatWelfare = json.at("flat_welfare").get<double>();
    r.refinedWelfare = json.at("refined_welfare").get<double>();
    r.optimumSolved = json.at("optimum_solved").get<bool>();
    r.optimumWelfare = json.at("optimum_welfare").get<double>();
    r.shareOfGainReached = json.at("share").get<double>();
    r.firstBestSolved = json.at("first_best_solved").get<bool>();
    r.firstBestWelfare = json.at("first_best_welfare").get<double>();
    r.rate10 = readOptional(json.at("rate10"));
    r.rate50 = readOptional(json.at("rate50"));
    r.rate90 = readOptional(json.at("rate90"));
    r.passes = json.at("passes").get<int>();
    r.warnings = json.at("warnings").get<std::vector<std::string>>();
    r.schedule = json.at("schedule").get<std::vector<std::pair<double, double>>>();
  } catch (const nlohmann::json::exception&) {
    return false;
  }
  return true;
}

// Only the value and the reason are set; every other field keeps the value a default-constructed
// SweepRow gives it.
SweepRow failedRow(double value, const std::string& why) {
  SweepRow row;
  row.value = value;
  row.error = why;
  return row;
}

}  // namespace optimal_tax
