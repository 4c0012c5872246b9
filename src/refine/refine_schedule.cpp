#include "refine/refine_schedule.hpp"

#include "refine/literal_search.hpp"

namespace optimal_tax {

RefineSummary refineSchedule(Allocation& allocation, const SkillTable& n,
                             RefineWorkspace& workspace) {
  RefineSummary summary;
  double step = kInitialStep;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    buildUtilityTables(allocation, n, step, workspace.utilities);
    literalSearchPerturbations(workspace.utilities, workspace.search);
    recoverPlan(workspace.search, workspace.plan);
    const int count = applyPlan(allocation, workspace.plan, step);
    summary.passes = pass + 1;
    if (count < 2) {
      step = step / 2.0;
      ++summary.halvings;
    }
    if (step < kMinStep) {
      break;
    }
  }
  summary.finalStep = step;
  return summary;
}

}  // namespace optimal_tax
