/*
 * Writes one CSV line per unchosen income row: the file line, income, weight, then "left out" with
 * an empty moved_to, or "moved" with the income it was moved to.
 */
#include "report/unchosen_incomes.hpp"

#include "files/fixed_format.hpp"

namespace optimal_tax {

std::string unchosenIncomesCsv(const CalibrationCounts& counts) {
  std::string csv = "line,income,weight,action,moved_to\n";
  for (const UnchosenRow& row : counts.unchosen) {
    csv += std::to_string(row.line) + "," + seventeenDigits(row.income) + "," +
           seventeenDigits(row.weight) + ",";
    csv += row.dropped() ? std::string("left out,") : "moved," + seventeenDigits(row.movedTo);
    csv += "\n";
  }
  return csv;
}

}  // namespace optimal_tax
