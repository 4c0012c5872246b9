// Refinement of the schedule, pass after pass.
//
// Each pass values every perturbed bundle, finds the best revenue-neutral,
// incentive-compatible set of moves, and applies it. A pass that moves nothing
// (move count below 2) halves the step h; the refinement ends after the pass
// that takes h below 0.00001 (the seventh halving of 0.001) or after 1000
// passes. Total revenue sum_i (z_i - c_i) is unchanged by every pass, up to
// rounding, and neighbouring types never come to envy each other.
//
// While the step stays the same, a pass recomputes only what the previous one
// changed: the utility rows of the types that moved, and the search layers
// from the first of them on.
#pragma once

#include "model/tables.hpp"
#include "refine/move_plan.hpp"
#include "refine/perturbation_search.hpp"
#include "refine/utility_tables.hpp"

namespace optimal_tax {

// The per-pass tables, overwritten by every pass and owned by the run.
struct RefineWorkspace {
  UtilityTables utilities;
  ForwardTables search;
  MovePlan plan;
};

// Where the refinement stands: the current step, the passes run so far, how
// many of them moved nothing, and whether it has ended.
struct RefineProgress {
  double step = kInitialStep;
  int passes = 0;
  int halvings = 0;
  bool finished = false;
};

// Step control after one pass with the given move count: a pass that moved
// nothing halves the step (which never grows back); the refinement ends once
// the step is below kMinStep or kMaxPasses passes have run.
void recordPass(RefineProgress& progress, int moveCount);

RefineProgress refineSchedule(Allocation& allocation, const SkillTable& n,
                              RefineWorkspace& workspace);

}  // namespace optimal_tax
