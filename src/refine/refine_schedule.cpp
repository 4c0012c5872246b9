#include "refine/refine_schedule.hpp"

#include "refine/perturbation_search.hpp"

namespace optimal_tax {

void recordPass(RefineProgress& progress, int moveCount) {
  ++progress.passes;
  if (moveCount < 2) {
    progress.step = progress.step / 2.0;
    ++progress.halvings;
  }
  progress.finished = progress.step < kMinStep || progress.passes >= kMaxPasses;
}

RefineProgress refineSchedule(Allocation& allocation, const SkillTable& n,
                              RefineWorkspace& workspace) {
  RefineProgress progress;
  while (!progress.finished) {
    buildUtilityTables(allocation, n, progress.step, workspace.utilities);
    searchPerturbations(workspace.utilities, workspace.search);
    recoverPlan(workspace.search, workspace.plan);
    const int count = applyPlan(allocation, workspace.plan, progress.step);
    recordPass(progress, count);
  }
  return progress;
}

}  // namespace optimal_tax
