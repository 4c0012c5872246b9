// The pool of solver programs that runs a sweep's values.
//
// Each value is applied to the base economy and run on its own in a solver
// program (protocol/solver_program.hpp), with the optimum and the first-best
// bound unless they are skipped. The runs do not depend on one another, so
// the rows are the same, bit for bit, whatever the number of programs. A
// value whose economy fails (a grid that leaves too much out, no feasible
// flat rate) is reported in its row and does not stop the others.
#pragma once

#include <filesystem>
#include <vector>

#include "model/economy.hpp"
#include "protocol/solver_program.hpp"
#include "sweep/sweep_plan.hpp"
#include "sweep/sweep_row.hpp"

namespace optimal_tax {

// Runs every value in up to `jobs` solver programs; rows in value order.
// With a progress bar on standard error when showProgress is set. A value
// not answered within limitSeconds fails, its solver program ended.
std::vector<SweepRow> runSweep(const Economy& base, const SweepPlan& plan, int jobs,
                               bool withOptimum, bool showProgress,
                               const std::filesystem::path& program = solverProgramPath(),
                               double limitSeconds = kDefaultSolverSeconds, bool refine = true);

}  // namespace optimal_tax
