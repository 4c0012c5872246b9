// The pool of solver programs that runs a sweep's values.
//
// Each value is applied to the base economy and run on its own in a solver
// program (protocol/solver_client.hpp), with the optimum and the first-best
// bound unless they are skipped. The runs do not depend on one another, so
// the rows are the same, bit for bit, whatever the number of programs. A
// value whose economy fails (a grid that leaves too much out, no feasible
// flat rate) is reported in its row and does not stop the others.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/economy.hpp"
#include "protocol/solver_client.hpp"
#include "refine/refine_schedule.hpp"
#include "sweep/sweep_plan.hpp"
#include "sweep/sweep_row.hpp"

namespace optimal_tax {

// How a sweep runs: in how many solver programs at once, with the optimum
// or without, refined or not, and the programs' own settings (with
// showProgress, a progress bar on standard error).
struct SweepSettings {
  int jobs = 1;
  bool withOptimum = true;
  RefinementChoice refinement = RefinementChoice::WhereItFinishes;
  SolverSettings solver;
};

// Runs 0..total-1 on up to `jobs` solver programs at once, each run's
// request made as a program comes free: request(k, why) gives run k's, or
// none with why it cannot run; finished(k, answer, why) is called once for
// every run, in the order they end, answer null where it failed (why says
// so; "stopped" where a stop was asked for first). The runs do not depend
// on one another.
using PoolRequest = std::function<std::optional<SweepValueRequest>(std::size_t, std::string&)>;
using PoolFinished = std::function<void(std::size_t, const SweepValueAnswer*, const std::string&)>;
void runOnSolverPool(std::size_t total, int jobs, const SolverSettings& settings,
                     const PoolRequest& request, const PoolFinished& finished);

// Runs every value; rows in value order. A value not answered within the
// solver's time limit fails, its solver program ended.
std::vector<SweepRow> runSweep(const Economy& base, const SweepPlan& plan,
                               const SweepSettings& settings);

// The same, keeping every value's answer (its skills and allocations) in
// answers, in value order; a value that failed keeps an answer that says
// why. Stopped on request (SolverSettings::stopRequested), the values not
// answered fail as "stopped".
std::vector<SweepRow> runSweep(const Economy& base, const SweepPlan& plan,
                               const SweepSettings& settings,
                               std::vector<SweepValueAnswer>* answers);

// The request one value of a sweep sends: the base economy with the value,
// run as the sweep runs it; none where the economy refuses the value (the
// reason in why).
std::optional<SweepValueRequest> sweepValueRequest(const Economy& base, const SweepPlan& plan,
                                                   std::size_t index, const SweepSettings& settings,
                                                   std::string& why);

}  // namespace optimal_tax
