// The pieces every section of the summary is made of: a number in a printf
// pattern, a labelled row with its value in the column at 40, a figure that
// may not exist as a JSON number or null.
#pragma once

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace optimal_tax {

inline std::string format(const char* pattern, double value) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, pattern, value);
  return buffer;
}

inline std::string row(const std::string& label, const std::string& value) {
  std::string line = "  " + label;
  line.resize(40, ' ');
  return line + value + "\n";
}

// A figure that rounds to zero at the digits shown reads 0, never -0.
inline double shownAs(double value, double smallest) {
  return std::fabs(value) < smallest ? 0.0 : value;
}

// A fraction in percent to two decimals, "-" where there is none.
inline std::string percentOf(const std::optional<double>& fraction) {
  return fraction ? format("%.2f %%", shownAs(100.0 * *fraction, 5e-3)) : std::string("-");
}

inline nlohmann::ordered_json optionalNumber(const std::optional<double>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

inline nlohmann::ordered_json numberOrNull(bool present, double value) {
  return present ? nlohmann::ordered_json(value) : nlohmann::ordered_json(nullptr);
}

}  // namespace optimal_tax
