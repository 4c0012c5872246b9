#include "pipeline/model_run.hpp"

#include <cstdio>
#include <memory>

#include "flat_tax/starting_allocation.hpp"

namespace optimal_tax {

ModelRun::ModelRun(const Economy& economy_)
    : economy(economy_),
      n(perType(economy_.typeCount())),
      flatRates(static_cast<std::size_t>(economy_.rateCount())),
      start(economy_.typeCount()),
      allocation(economy_.typeCount()),
      workspace(economy_),
      refinement(economy_.refinement) {}

RunStatus computeModel(ModelRun& tables) {
  tables.skills = skillLevels(tables.economy, tables.n, tables.cdf);
  if (tables.skills.status == SolveStatus::Failed) {
    return RunStatus::SkillSearchFailed;
  }
  tables.flatTaxResult = searchLinearTax(tables.n, tables.economy, tables.flatRates);
  if (tables.flatTaxResult.status == FlatTaxStatus::NoFeasibleRate) {
    return RunStatus::NoFeasibleFlatRate;
  }
  tables.flatTax = tables.flatTaxResult.tax;
  startingAllocation(tables.n, tables.flatTax, tables.economy.preferences.leisureWeight,
                     tables.start);
  tables.allocation = tables.start;
  tables.refinement = refineSchedule(tables.allocation, tables.n, tables.economy, tables.workspace);
  return RunStatus::Completed;
}

namespace {

std::string percent(double rate) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.4g %%", rate * 100.0);
  return buffer;
}

}  // namespace

std::vector<std::string> runWarnings(const ModelRun& tables) {
  std::vector<std::string> warnings;
  if (tables.flatTaxResult.status == FlatTaxStatus::OnEdgeOfGrid) {
    const bool atBottom = tables.flatTaxResult.row == 0;
    warnings.push_back("the best flat rate, " + percent(tables.flatTax.rate) + ", is the " +
                       (atBottom ? "lowest" : "highest") +
                       " rate of the grid: the best flat tax may lie " +
                       (atBottom ? "below flat_tax.rate_from" : "above flat_tax.rate_to") +
                       ", and the refinement starts from this one");
  }
  if (tables.refinement.status == RefineStatus::PassCapReached) {
    char step[32];
    std::snprintf(step, sizeof step, "%.3g", tables.refinement.step);
    warnings.push_back("the refinement stopped at its cap of " +
                       std::to_string(tables.economy.refinement.maxPasses) +
                       " passes with the step still at " + step +
                       ": small moves still helped, so the schedule is not final; raise "
                       "refinement.max_passes");
  }
  if (tables.refinement.passesWithoutPlan > 0) {
    warnings.push_back(std::to_string(tables.refinement.passesWithoutPlan) +
                       " refinement passes found no revenue-neutral plan that keeps "
                       "neighbours from envying each other, and moved nobody");
  }
  return warnings;
}

std::string runFailureMessage(const ModelRun& tables, RunStatus status) {
  switch (status) {
    case RunStatus::SkillSearchFailed:
      return "the skill level of type " + std::to_string(tables.skills.failedType) +
             " cannot be found: the distribution function on the grid never reaches its "
             "probability (widen the grid with a lower skills.grid_start or a finer "
             "skills.grid_step)";
    case RunStatus::NoFeasibleFlatRate:
      return "no flat rate of the grid is feasible: at every rate some type's hours exceed "
             "preferences.max_hours, its consumption falls below preferences.min_consumption, "
             "or no grant balances the budget";
    case RunStatus::Completed:
      break;
  }
  return "";
}

WriteOutcome runModel(const std::filesystem::path& directory) {
  const Economy economy = Economy::builtIn();
  const auto tables = std::make_unique<ModelRun>(economy);
  computeModel(*tables);
  return writeResults(tables->allocation, economy.reportedPairs(), directory);
}

}  // namespace optimal_tax
