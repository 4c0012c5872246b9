/*
 * Runs refinement passes until the schedule reports it finished; each pass rebuilds every utility
 * table at the current step, searches, reads a plan back and applies it.
 */
#include "refine/literal_refine.hpp"

#include "refine/literal_search.hpp"

namespace optimal_tax {

RefineProgress literalRefineSchedule(Allocation& allocation, const SkillTable& n,
                                     const Economy& economy, const Model& model,
                                     LiteralRefineWorkspace& workspace) {
  const Valuation valuation(model);
  RefineProgress progress(economy.refinement);
  while (!progress.finished()) {
    literalBuildUtilityTables(allocation, n, progress.step, valuation, workspace.utilities);
    literalSearchPerturbations(workspace.utilities, workspace.search);
    // A failed recovery leaves the zero plan, so the apply below moves nothing and reports a move
    // count of 0.
    if (!recoverPlanFromRecords(workspace.search, workspace.plan)) {
      ++progress.passesWithoutPlan;
    }
    recordPass(progress, applyPlan(allocation, workspace.plan, progress.step), economy.refinement);
  }
  return progress;
}

}  // namespace optimal_tax
