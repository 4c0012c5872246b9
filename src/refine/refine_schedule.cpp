#include "refine/refine_schedule.hpp"

namespace optimal_tax {

void recordPass(RefineProgress& progress, int moveCount) {
  ++progress.passes;
  if (moveCount < 2) {
    progress.step = progress.step / 2.0;
    ++progress.halvings;
  }
  progress.finished = progress.step < kMinStep || progress.passes >= kMaxPasses;
}

namespace {

// Refreshes the utility rows of the types the plan moved; returns the first
// of them (kTypeCount + 1 when nobody moved).
TypeIndex refreshMovedTypes(const Allocation& allocation, const SkillTable& n, double step,
                            const MovePlan& plan, UtilityTables& utilities) {
  TypeIndex first = kTypeCount + 1;
  for (TypeIndex i = kTypeCount; i >= 1; --i) {
    if (plan.consumptionMove[i] != 0 || plan.incomeMove[i] != 0) {
      buildTypeUtilities(allocation, n, step, i, utilities);
      first = i;
    }
  }
  return first;
}

}  // namespace

RefineProgress refineSchedule(Allocation& allocation, const SkillTable& n,
                              RefineWorkspace& workspace) {
  prepareForwardTables(workspace.search);
  RefineProgress progress;
  buildUtilityTables(allocation, n, progress.step, workspace.utilities);
  TypeIndex firstLayer = 1;
  while (!progress.finished) {
    searchPerturbations(workspace.utilities, workspace.search, firstLayer);
    recoverPlan(workspace.utilities, workspace.search, workspace.plan);
    const double step = progress.step;
    const int count = applyPlan(allocation, workspace.plan, step);
    recordPass(progress, count);
    if (progress.step != step) {
      // A new step changes every perturbed bundle.
      buildUtilityTables(allocation, n, progress.step, workspace.utilities);
      firstLayer = 1;
    } else {
      firstLayer = refreshMovedTypes(allocation, n, step, workspace.plan, workspace.utilities);
    }
  }
  return progress;
}

}  // namespace optimal_tax
