// Refinement of the schedule, pass after pass.
//
// Each pass values every perturbed bundle, finds the best revenue-neutral,
// incentive-compatible set of moves, and applies it. A pass that moves nothing
// (move count below 2) halves the step h; the refinement ends after the pass
// that takes h below min_step (for the built-in economy the seventh halving of
// 0.001) or after max_passes passes. Total revenue sum_i (z_i - c_i) is
// unchanged by every pass, up to rounding, and neighbouring types never come
// to envy each other.
//
// While the step stays the same, a pass recomputes only what the previous one
// changed: the utility rows of the types that moved, and the search layers
// from the first of them on.
#pragma once

#include <string>

#include "model/economy.hpp"
#include "model/model.hpp"
#include "model/tables.hpp"
#include "refine/move_plan.hpp"
#include "refine/perturbation_search.hpp"
#include "refine/utility_tables.hpp"

namespace optimal_tax {

// The per-pass tables, sized once for the economy and overwritten by every pass.
struct RefineWorkspace {
  UtilityTables utilities;
  ForwardTables search;
  MovePlan plan;

  RefineWorkspace(const Economy& economy, const Model& model)
      : utilities(economy.typeCount(), Valuation(model)),
        search(economy.typeCount(), economy.refinement.balanceLimit),
        plan(economy.typeCount()) {}
};

enum class RefineStatus {
  Running,
  StepBelowMinimum,  // converged: no small move helps at the smallest step
  PassCapReached,    // stopped by max_passes while moves still helped
  NotRun,            // the run was asked not to refine (--no-refinement)
};

// Where the refinement stands: the current step, the passes run so far, how
// many of them moved nothing, how many found no admissible plan at all, and
// whether (and how) it has ended.
struct RefineProgress {
  double step = 0.001;
  int passes = 0;
  int halvings = 0;
  int passesWithoutPlan = 0;
  RefineStatus status = RefineStatus::Running;

  RefineProgress() = default;
  explicit RefineProgress(const RefinementOptions& options) : step(options.initialStep) {}
  bool finished() const { return status != RefineStatus::Running; }
};

// Step control after one pass with the given move count: a pass that moved
// nothing halves the step (which never grows back); the refinement ends once
// the step is below min_step or max_passes passes have run.
void recordPass(RefineProgress& progress, int moveCount, const RefinementOptions& options);

// Why the refinement cannot serve an economy, or "" when it can. Its moves
// keep revenue unchanged by counting every type once, so types of unequal
// mass are beyond it; and its search adds the government's value of each
// type's bundle, which maximin (the least utility, no sum) is not.
std::string refinementDoesNotApply(const Model& model);

// Whether the refinement runs, for a report or a sweep: where it finishes by
// default, always when asked (--refinement), never when told not to.
enum class RefinementChoice { WhereItFinishes, Always, Never };

// The most types the refinement runs for by default: its passes multiply
// with the types (at 1,000 types it stops at its 1,000-pass cap, having
// reached a few per cent of the optimum's gain), so beyond this the optimum
// starts from the flat tax unless the refinement is asked for.
inline constexpr int kRefinedByDefaultUpTo = 300;

// Whether the economy is refined under the choice (where the refinement
// applies at all); and why not, in words, where it is skipped by default.
bool refinesUnder(RefinementChoice choice, const Economy& economy);
std::string skippedByDefaultBecause(const Economy& economy);

RefineProgress refineSchedule(Allocation& allocation, const SkillTable& n, const Economy& economy,
                              const Model& model, RefineWorkspace& workspace);

}  // namespace optimal_tax
