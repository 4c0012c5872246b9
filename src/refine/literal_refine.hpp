// The refinement written as its passes read: every pass values all perturbed
// bundles afresh, runs the literal search with its predecessor records, and
// follows the records back. The program's refinement computes the same
// allocation, bit for bit, at a small fraction of the cost; this form is the
// reference it is tested and measured against.
#pragma once

#include "model/economy.hpp"
#include "model/tables.hpp"
#include "refine/move_plan.hpp"
#include "refine/refine_schedule.hpp"
#include "refine/search_tables.hpp"
#include "refine/utility_tables.hpp"

namespace optimal_tax {

struct LiteralRefineWorkspace {
  UtilityTables utilities;
  SearchTables search;
  MovePlan plan;

  LiteralRefineWorkspace(const Economy& economy, const Model& model)
      : utilities(economy.typeCount(), Valuation(model)),
        search(economy.typeCount(), economy.refinement.balanceLimit),
        plan(economy.typeCount()) {}
};

RefineProgress literalRefineSchedule(Allocation& allocation, const SkillTable& n,
                                     const Economy& economy, const Model& model,
                                     LiteralRefineWorkspace& workspace);

}  // namespace optimal_tax
