// Refinement of the schedule, pass after pass.
//
// Each pass values every perturbed bundle, finds the best revenue-neutral,
// incentive-compatible set of moves, and applies it. A pass that moves nothing
// (move count below 2) halves the step h; the refinement ends after the pass
// that takes h below 0.00001 (the seventh halving of 0.001) or after 1000
// passes. Total revenue sum_i (z_i - c_i) is unchanged by every pass, up to
// rounding, and neighbouring types never come to envy each other.
#pragma once

#include "model/tables.hpp"
#include "refine/move_plan.hpp"
#include "refine/search_tables.hpp"
#include "refine/utility_tables.hpp"

namespace optimal_tax {

// The per-pass tables, overwritten by every pass and owned by the run.
struct RefineWorkspace {
  UtilityTables utilities;
  SearchTables search;
  MovePlan plan;
};

struct RefineSummary {
  int passes = 0;         // passes run
  int halvings = 0;       // passes in which nothing moved
  double finalStep = 0.0; // the step after the last pass
};

RefineSummary refineSchedule(Allocation& allocation, const SkillTable& n,
                             RefineWorkspace& workspace);

}  // namespace optimal_tax
