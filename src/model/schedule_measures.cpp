#include "model/schedule_measures.hpp"

#include <limits>

#include "model/welfare_criterion.hpp"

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

}  // namespace optimal_tax
