/*
 * Computes one sweep row inside the solver program. The economy is validated, and its run tables
 * are built and computed. The row is then filled from the flat tax, the welfare of the flat-tax
 * start and of the refined allocation, the marginal rates above the 10th, 50th and 90th percentile
 * types, the refinement's passes and warnings, and the reported schedule. When asked, the optimum
 * is solved on the same run, giving its welfare, the share of the attainable gain the refinement
 * reached, and the first-best bound. An invalid economy or a run that does not complete gives a
 * failed row with the reason.
 */
#include "optimum/sweep_value.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "app/run_model.hpp"
#include "model/schedule_measures.hpp"
#include "optimum/optimum.hpp"
#include "output/result_file.hpp"

namespace optimal_tax {

namespace {

// The marginal rate between type i and the next, where income rises.
std::optional<double> rateAbove(const Allocation& x, TypeIndex i) {
  // Undefined for type 0, for the last type (it has no next one), and where income does not rise
  // from i to i+1. The negated comparison also rejects a NaN difference.
  if (i < 1 || i >= x.typeCount() || !(x.z[i + 1] - x.z[i] > 0.0)) {
    return std::nullopt;
  }
  // One minus the slope of consumption against income. For example, z rising from 10 to 20 with c
  // rising from 8 to 15 gives 1 − 7/10 = 0.3.
  return 1.0 - (x.c[i + 1] - x.c[i]) / (x.z[i + 1] - x.z[i]);
}

// The type at the given percentile of N types.
TypeIndex typeAtPercentile(int percentile, int typeCount) {
  // The epsilon keeps a quotient that lands a hair above a whole number from rounding up. For
  // example, 50 % of 10 types gives 5, and 90 % of 7 types gives ceil(6.3) = 7, the last type,
  // whose rateAbove is empty. The clamp keeps 0 % at type 1.
  const auto i = static_cast<TypeIndex>(std::ceil(percentile * typeCount / 100.0 - 1e-9));
  return std::clamp(i, 1, typeCount);
}

}  // namespace

SweepRow runSweepValue(const Economy& economy, double value, bool withOptimum) {
  // A failed row carries the validation key and its message.
  if (const auto invalid = economy.validate()) {
    return failedRow(value, invalid->key + ": " + invalid->message);
  }
  const auto run = std::make_unique<RunTables>(economy);
  const RunStatus status = computeModel(*run);
  if (status != RunStatus::Completed) {
    return failedRow(value, runFailureMessage(*run, status));
  }
  SweepRow row;
  row.value = value;
  row.completed = true;
  row.flatRate = run->flatTax.rate;
  row.grant = run->flatTax.grant;
  row.flatWelfare = totalWelfare(run->start, run->n, economy);
  // Both welfares are measured on the same skill table n, so their difference is the refinement's
  // gain over the flat tax.
  row.refinedWelfare = totalWelfare(run->allocation, run->n, economy);
  const int types = economy.typeCount();
  row.rate10 = rateAbove(run->allocation, typeAtPercentile(10, types));
  row.rate50 = rateAbove(run->allocation, typeAtPercentile(50, types));
  row.rate90 = rateAbove(run->allocation, typeAtPercentile(90, types));
  row.passes = run->refinement.passes;
  row.warnings = runWarnings(*run);
  for (const ResultRow& r : resultRows(run->allocation, economy.reportedPairs())) {
    row.schedule.emplace_back(r.income, r.rate);
  }
  if (withOptimum) {
    const OptimumReport optimum = solveOptimum(*run);
    row.optimumSolved = optimum.secondBest.status == OptimumStatus::Solved;
    if (row.optimumSolved) {
      row.optimumWelfare = optimum.secondBest.welfare;
      const double attainable = row.optimumWelfare - row.flatWelfare;
      // The share is (refined − flat) / (optimum − flat). For example, flat 10, refined 13 and
      // optimum 14 give 0.75. When the optimum gains nothing over the flat tax, the share is taken
      // as 1.
      row.shareOfGainReached =
          attainable > 0.0 ? (row.refinedWelfare - row.flatWelfare) / attainable : 1.0;
    } else {
      row.warnings.push_back("optimum not found: " + optimum.secondBest.solverStatus);
    }
    // The first-best fields are copied whether or not the second best was solved.
    row.firstBestSolved = optimum.firstBest.solved;
    row.firstBestWelfare = optimum.firstBest.welfare;
  }
  return row;
}

}  // namespace optimal_tax
