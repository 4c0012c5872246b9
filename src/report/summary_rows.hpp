// The pieces every section of the summary's table is made of: a number in
// a printf pattern, and a labelled row with its value in the column at 40.
#pragma once

#include <cstdio>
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

}  // namespace optimal_tax
