#include "report/summary.hpp"

#include <limits>

#include "model/preferences.hpp"
#include "model/welfare_criterion.hpp"
#include "output/result_file.hpp"

namespace optimal_tax {

double totalWelfare(const Allocation& allocation, const SkillTable& n, const Economy& economy) {
  const Preferences preferences(economy.preferences);
  double welfare = 0.0;
  for (TypeIndex i = 1; i <= allocation.typeCount(); ++i) {
    welfare += criterionValue(bundleUtility(allocation.c[i], allocation.z[i], n[i], preferences),
                              economy.welfare);
  }
  return welfare;
}

double totalRevenue(const Allocation& allocation) {
  double revenue = 0.0;
  for (TypeIndex i = 1; i <= allocation.typeCount(); ++i) {
    revenue += allocation.z[i] - allocation.c[i];
  }
  return revenue;
}

double largestViolation(const Allocation& allocation, const SkillTable& n,
                        const Preferences& preferences, int maxDistance) {
  const int typeCount = allocation.typeCount();
  double largest = -std::numeric_limits<double>::infinity();
  for (TypeIndex i = 1; i <= typeCount; ++i) {
    const double own = bundleUtility(allocation.c[i], allocation.z[i], n[i], preferences);
    const TypeIndex from = i - maxDistance < 1 ? 1 : i - maxDistance;
    const TypeIndex to = i + maxDistance > typeCount ? typeCount : i + maxDistance;
    for (TypeIndex j = from; j <= to; ++j) {
      // Only a bundle type i could earn counts: the feasibility rule itself.
      if (j == i || !isFeasible(allocation.c[j], hoursFor(allocation.z[j], n[i]), preferences)) {
        continue;
      }
      const double mimic = bundleUtility(allocation.c[j], allocation.z[j], n[i], preferences);
      if (mimic - own > largest) {
        largest = mimic - own;
      }
    }
  }
  return largest;
}

ScheduleSummary summarize(const RunTables& run) {
  const Economy& economy = run.economy;
  const Preferences preferences(economy.preferences);
  ScheduleSummary summary;
  summary.economy = economy;
  summary.typeCount = economy.typeCount();
  summary.flatRate = run.flatTax.rate;
  summary.flatGrant = run.flatTax.grant;
  summary.flatWelfare = totalWelfare(run.start, run.n, economy);
  summary.refinedWelfare = totalWelfare(run.allocation, run.n, economy);
  summary.welfareGain = summary.refinedWelfare - summary.flatWelfare;
  summary.passes = run.refinement.passes;
  summary.finalStep = run.refinement.step;
  summary.refinementConverged = run.refinement.status == RefineStatus::StepBelowMinimum;
  summary.requiredRevenue = economy.requiredRevenue();
  summary.revenueBefore = totalRevenue(run.start);
  summary.revenueAfter = totalRevenue(run.allocation);
  summary.neighbourViolation = largestViolation(run.allocation, run.n, preferences, 1);
  summary.anyViolation = largestViolation(run.allocation, run.n, preferences, summary.typeCount);
  summary.incomeRises = true;
  for (TypeIndex i = 1; i < summary.typeCount; ++i) {
    summary.incomeRises = summary.incomeRises && run.allocation.z[i] < run.allocation.z[i + 1];
  }
  summary.reportedPairs = economy.reportedPairs();
  summary.resultRows = static_cast<int>(resultRows(run.allocation, summary.reportedPairs).size());
  summary.warnings = runWarnings(run);
  return summary;
}

}  // namespace optimal_tax
