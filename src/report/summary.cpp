#include "report/summary.hpp"

#include <limits>

#include "model/preferences.hpp"
#include "output/result_file.hpp"

namespace optimal_tax {

double totalWelfare(const Allocation& allocation, const SkillTable& n) {
  double welfare = 0.0;
  for (TypeIndex i = 1; i <= kTypeCount; ++i) {
    welfare += bundleUtility(allocation.c[i], allocation.z[i], n[i]);
  }
  return welfare;
}

double totalRevenue(const Allocation& allocation) {
  double revenue = 0.0;
  for (TypeIndex i = 1; i <= kTypeCount; ++i) {
    revenue += allocation.z[i] - allocation.c[i];
  }
  return revenue;
}

double largestViolation(const Allocation& allocation, const SkillTable& n, int maxDistance) {
  double largest = -std::numeric_limits<double>::infinity();
  for (TypeIndex i = 1; i <= kTypeCount; ++i) {
    const double own = bundleUtility(allocation.c[i], allocation.z[i], n[i]);
    for (TypeIndex j = 1; j <= kTypeCount; ++j) {
      const int distance = i > j ? i - j : j - i;
      if (distance == 0 || distance > maxDistance) {
        continue;
      }
      // Only a bundle type i could earn counts: the feasibility rule itself,
      // not a comparison with the marker value.
      if (!isFeasible(allocation.c[j], hoursFor(allocation.z[j], n[i]))) {
        continue;
      }
      const double mimic = bundleUtility(allocation.c[j], allocation.z[j], n[i]);
      if (mimic - own > largest) {
        largest = mimic - own;
      }
    }
  }
  return largest;
}

ScheduleSummary summarize(const RunTables& run) {
  ScheduleSummary summary;
  summary.flatRate = run.flatTax.rate;
  summary.flatGrant = run.flatTax.grant;
  summary.flatWelfare = totalWelfare(run.start, run.n);
  summary.refinedWelfare = totalWelfare(run.allocation, run.n);
  summary.welfareGain = summary.refinedWelfare - summary.flatWelfare;
  summary.passes = run.refinement.passes;
  summary.finalStep = run.refinement.step;
  summary.revenueBefore = totalRevenue(run.start);
  summary.revenueAfter = totalRevenue(run.allocation);
  summary.neighbourViolation = largestViolation(run.allocation, run.n, 1);
  summary.anyViolation = largestViolation(run.allocation, run.n, kTypeCount);
  summary.incomeRises = true;
  for (TypeIndex i = 1; i < kTypeCount; ++i) {
    summary.incomeRises = summary.incomeRises && run.allocation.z[i] < run.allocation.z[i + 1];
  }
  summary.resultRows = resultRows(run.allocation).count;
  return summary;
}

}  // namespace optimal_tax
