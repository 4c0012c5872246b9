#include "report/unchosen_incomes.hpp"

#include <cstdio>

namespace optimal_tax {

namespace {

std::string full(double value) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

}  // namespace

std::string unchosenIncomesCsv(const CalibrationCounts& counts) {
  std::string csv = "line,income,weight,action,moved_to\n";
  for (const UnchosenRow& row : counts.unchosen) {
    csv += std::to_string(row.line) + "," + full(row.income) + "," + full(row.weight) + ",";
    csv += row.dropped() ? std::string("left out,") : "moved," + full(row.movedTo);
    csv += "\n";
  }
  return csv;
}

}  // namespace optimal_tax
