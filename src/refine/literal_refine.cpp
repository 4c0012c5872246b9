#include "refine/literal_refine.hpp"

#include "refine/literal_search.hpp"

namespace optimal_tax {

RefineProgress literalRefineSchedule(Allocation& allocation, const SkillTable& n,
                                     LiteralRefineWorkspace& workspace) {
  RefineProgress progress;
  while (!progress.finished) {
    literalBuildUtilityTables(allocation, n, progress.step, workspace.utilities);
    literalSearchPerturbations(workspace.utilities, workspace.search);
    recoverPlanFromRecords(workspace.search, workspace.plan);
    recordPass(progress, applyPlan(allocation, workspace.plan, progress.step));
  }
  return progress;
}

}  // namespace optimal_tax
