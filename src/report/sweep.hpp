// Sweeps: the same economy run once for every value of one numeric key.
//
//   --sweep skills.log_sd=0.2:0.6:0.05     from, to, step (both ends included)
//   --sweep welfare.aversion=0.5,1,2,4     a list
//
// Each value is applied to the base economy (the built-in one or a file's)
// and run on its own, in a worker process, with the optimum and the
// first-best bound unless they are skipped. The runs do not depend on one
// another, so the results are the same, bit for bit, whatever the number of
// workers. A value whose economy fails (a grid that leaves too much out, no
// feasible flat rate) is reported in its row and does not stop the others.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/economy.hpp"
#include "report/economy_file.hpp"
#include "report/sweep_row.hpp"

namespace optimal_tax {

struct SweepPlan {
  const EconomyKey* key = nullptr;
  std::vector<double> values;
};

// The sweep a --sweep argument asks for, checked against the base economy:
// the key must exist and be numeric, the range must not be empty, and every
// value must lie within the key's own range. The reason otherwise.
struct SweepPlanResult {
  SweepPlan plan;
  std::optional<std::string> error;
};

SweepPlanResult parseSweep(const std::string& argument, const Economy& base);

// The base economy with the key set to the value.
Economy economyWith(const Economy& base, const EconomyKey& key, double value);

// Runs every value in up to `jobs` worker processes; rows in value order.
// With a progress bar on standard error when it is a terminal.
std::vector<SweepRow> runSweep(const Economy& base, const SweepPlan& plan, int jobs,
                               bool withOptimum, bool showProgress);

// sweep.csv: one row per value.
std::string sweepCsv(const SweepPlan& plan, const std::vector<SweepRow>& rows);

// sweep.svg: every value's marginal-rate schedule on one panel, and the
// welfare gains over the flat tax (refined and optimum) against the value.
std::string sweepSvg(const SweepPlan& plan, const std::vector<SweepRow>& rows);

}  // namespace optimal_tax
