/*
 * Runs the stages in order on one heap-allocated RunTables, each reading what the last wrote, and
 * runModel then writes the refined allocation into the directory.
 */
#include "app/run_model.hpp"

#include <memory>

#include "flat_tax/starting_allocation.hpp"
#include "skills/skill_levels.hpp"

namespace optimal_tax {

void computeModel(RunTables& tables) {
  skillLevels(tables.n, tables.cdf, &tables.skillIterations);
  tables.flatTax = searchLinearTax(tables.n, tables.flatRates);
  startingAllocation(tables.n, tables.flatTax, tables.start);
  // Refinement works on a copy, so start keeps the flat-tax bundles.
  tables.allocation = tables.start;
  tables.refinement = refineSchedule(tables.allocation, tables.n, tables.workspace);
}

WriteOutcome runModel(const std::filesystem::path& directory) {
  const auto tables = std::make_unique<RunTables>();
  computeModel(*tables);
  return writeResults(tables->allocation, directory);
}

}  // namespace optimal_tax
