/*
 * Turns the type table into CSV text: a header row of the column names, then one row per type
 * holding each column's value at that type. A value that is absent leaves its field empty between
 * the commas.
 */
#include "report/allocation_table.hpp"

#include <optional>
#include <string>
#include <vector>

#include "files/fixed_format.hpp"
#include "report/type_table.hpp"

namespace optimal_tax {

std::string allocationCsv(const ModelRun& run, const OptimumReport* optimum,
                          const std::vector<EvaluatedSchedule>& schedules) {
  const std::vector<TypeColumn> table =
      typeTable(TypeTableParts{run.n, run.model, run.moneyScale, run.start, run.flatTax.grant,
                               run.refine ? &run.allocation : nullptr, optimum, &schedules});
  std::string csv;
  for (std::size_t k = 0; k < table.size(); ++k) {
    csv += (k == 0 ? "" : ",") + table[k].name;
  }
  csv += "\n";
  // The row count comes from the first column, so the table needs at least one column, and every
  // column is read at the same type indices.
  const std::size_t types = table.front().values.size();
  for (std::size_t i = 0; i < types; ++i) {
    for (std::size_t k = 0; k < table.size(); ++k) {
      if (k > 0) {
        csv += ',';
      }
      if (const std::optional<double>& value = table[k].values[i]) {
        csv += seventeenDigits(*value);
      }
    }
    csv += "\n";
  }
  return csv;
}

}  // namespace optimal_tax
