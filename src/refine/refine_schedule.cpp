/*
 * Drives the refinement pass by pass and decides whether it runs at all. refineSchedule builds
 * every type's utility rows, then loops until recordPass ends it: search the forward tables from
 * firstLayer, recover a plan, apply it, and update the step. After a halving all rows are rebuilt
 * and the search restarts at layer 1. Otherwise only the moved types' rows are refreshed, and the
 * search resumes at the lowest of them, because the layers below it still hold values for
 * unchanged utilities.
 */
#include "refine/refine_schedule.hpp"

namespace optimal_tax {

std::string refinementDoesNotApply(const Model& model) {
  if (model.participation) {
    return "workers choose whether to work at all, and the refinement's moves keep no shares "
           "of workers";
  }
  if (!model.masses.empty()) {
    return "the types' population masses differ, and the refinement's revenue-neutral moves "
           "count every type once";
  }
  if (!model.criterion->sumsOverTypes()) {
    return "the maximin criterion is no sum over types, and the refinement's search adds up "
           "each type's value";
  }
  // An empty string means the refinement applies. The tests run in order, and the first that fails
  // supplies the reason.
  return "";
}

bool refinesUnder(RefinementChoice choice, const Economy& economy) {
  switch (choice) {
    case RefinementChoice::Always:
      return true;
    case RefinementChoice::Never:
      return false;
    case RefinementChoice::WhereItFinishes:
      return economy.typeCount() <= kRefinedByDefaultUpTo;
  }
  // Reached only for a value outside the three enumerators.
  return false;
}

std::string skippedByDefaultBecause(const Economy& economy) {
  return "more than " + std::to_string(kRefinedByDefaultUpTo) + " types (" +
         std::to_string(economy.typeCount()) +
         "): the refinement's passes grow with the types, and it would not finish; "
         "--refinement runs it";
}

void recordPass(RefineProgress& progress, int moveCount, const RefinementOptions& options) {
  ++progress.passes;
  // A count below 2 means nothing moved, and the step halves, for example from 0.001 to 0.0005.
  // The minimum test comes first, so if the step drops below minStep on the same pass that reaches
  // maxPasses, the status is StepBelowMinimum.
  if (moveCount < 2) {
    progress.step = progress.step / 2.0;
    ++progress.halvings;
  }
  if (progress.step < options.minStep) {
    progress.status = RefineStatus::StepBelowMinimum;
  } else if (progress.passes >= options.maxPasses) {
    progress.status = RefineStatus::PassCapReached;
  }
}

namespace {

// Refreshes the utility rows of the types the plan moved; returns the first
// of them (N + 1 when nobody moved).
TypeIndex refreshMovedTypes(const Allocation& allocation, const SkillTable& n, double step,
                            const Valuation& valuation, const MovePlan& plan,
                            UtilityTables& utilities) {
  // The downward scan overwrites first at each moved type, which leaves it at the lowest one. With
  // no move it stays N + 1, so the next search runs no middle layer and redoes only the final
  // stage.
  TypeIndex first = plan.typeCount() + 1;
  // This is the same choice buildUtilityTables makes, so a refreshed row is computed the way a
  // full rebuild would compute it.
  const bool shared = valuation.preferences->separable();  // parts shared and remembered
  for (TypeIndex i = plan.typeCount(); i >= 1; --i) {
    if (plan.consumptionMove[i] != 0 || plan.incomeMove[i] != 0) {
      if (shared) {
        buildTypeUtilities(allocation, n, step, i, valuation, utilities);
      } else {
        literalTypeUtilities(allocation, n, step, i, valuation, utilities);
      }
      first = i;
    }
  }
  return first;
}

}  // namespace

RefineProgress refineSchedule(Allocation& allocation, const SkillTable& n, const Economy& economy,
                              const Model& model, RefineWorkspace& workspace) {
  const Valuation valuation(model);
  RefineProgress progress(economy.refinement);
  buildUtilityTables(allocation, n, progress.step, valuation, workspace.utilities);
  TypeIndex firstLayer = 1;
  while (!progress.finished()) {
    searchPerturbations(workspace.utilities, workspace.search, firstLayer);
    // A pass with no plan is counted but still goes on to applyPlan and recordPass.
    if (!recoverPlan(workspace.utilities, workspace.search, workspace.plan, firstLayer)) {
      ++progress.passesWithoutPlan;
    }
    const double step = progress.step;
    const int count = applyPlan(allocation, workspace.plan, step);
    recordPass(progress, count, economy.refinement);
    // Comparing with the step this pass used detects exactly whether recordPass halved it.
    if (progress.step != step) {
      // A new step changes every perturbed bundle.
      buildUtilityTables(allocation, n, progress.step, valuation, workspace.utilities);
      firstLayer = 1;
    } else {
      firstLayer =
          refreshMovedTypes(allocation, n, step, valuation, workspace.plan, workspace.utilities);
    }
  }
  return progress;
}

}  // namespace optimal_tax
