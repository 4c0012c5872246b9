/*
 * Turns an allocation into per-type tax rates and places types on the skill percentile scale.
 * worksNothing gates both the wedge and the average rate, so a type left a rounding error above
 * zero income gets neither, while rateToNextType uses neighbouring bundles instead.
 * typeAtPercentile feeds quotedTypes, and skillPercentiles gives the positions that atPercentile
 * interpolates a per-type figure between.
 */
#include "model/schedule_rates.hpp"

#include <algorithm>
#include <cmath>

namespace optimal_tax {

bool worksNothing(double income, double skill) {
  // The negated test counts income exactly at the threshold, and a NaN income, as not working.
  return !(income > kNoWorkHours * skill);
}

std::optional<double> marginalWedge(double consumption, double income, double skill,
                                    const Preferences& preferences) {
  if (worksNothing(income, skill)) {
    return std::nullopt;
  }
  return preferences.wedge(consumption, income, skill);
}

std::optional<double> averageRate(double consumption, double income, double skill) {
  if (worksNothing(income, skill)) {
    return std::nullopt;
  }
  return (income - consumption) / income;
}

TypeIndex typeAtPercentile(int percent, int typeCount, const PerType& masses) {
  if (masses.empty()) {
    // ceil(p N / 100) in whole numbers, exact for any N.
    const long type = (static_cast<long>(percent) * typeCount + 99) / 100;
    // Clamping keeps percent 0 at type 1 and any percent above 100 at type N.
    return static_cast<TypeIndex>(std::clamp<long>(type, 1, typeCount));
  }
  // Compares 100 times the cumulative mass with p N instead of dividing; for example p = 50, N =
  // 4, masses 0.5, 1.5, 1, 1 reach 200 at type 2.
  const double reached = percent * static_cast<double>(typeCount);
  double cumulative = 0.0;
  // The loop stops short of N, so masses that round to just under N still end at the last type.
  for (TypeIndex i = 1; i < typeCount; ++i) {
    cumulative += masses[static_cast<std::size_t>(i)];
    if (100.0 * cumulative >= reached) {
      return i;
    }
  }
  return typeCount;
}

std::vector<QuotedType> quotedTypes(int typeCount, const PerType& masses) {
  struct Percentile {
    const char* name;
    int percent;
  };
  static const Percentile percentiles[] = {{"p10", 10}, {"p25", 25}, {"p50", 50},
                                           {"p75", 75}, {"p90", 90}, {"p99", 99}};
  std::vector<QuotedType> types;
  for (const Percentile& p : percentiles) {
    types.push_back({p.name, typeAtPercentile(p.percent, typeCount, masses)});
  }
  types.push_back({"top", typeCount});
  return types;
}

std::optional<double> rateToNextType(const Allocation& x, TypeIndex i) {
  // The negated test also rejects a NaN income step, not only a flat or falling one, so bunched
  // types get no rate.
  if (i < 1 || i >= x.typeCount() || !(x.z[i + 1] - x.z[i] > 0.0)) {
    return std::nullopt;
  }
  return 1.0 - (x.c[i + 1] - x.c[i]) / (x.z[i + 1] - x.z[i]);
}

std::optional<double> atPercentile(double percent, const std::vector<double>& percentiles,
                                   const std::vector<std::optional<double>>& values) {
  // The last index before the percentile that has a value; slot 0 is skipped because the tables
  // are indexed from 1.
  std::optional<std::size_t> below;
  for (std::size_t i = 1; i < values.size(); ++i) {
    if (!values[i]) {
      continue;
    }
    if (percentiles[i] >= percent) {
      if (!below) {
        return values[i];
      }
      // Example: percentiles 25 and 75 holding 0.2 and 0.4 give, at 50, share 0.5 and value 0.3.
      const double share = (percent - percentiles[*below]) / (percentiles[i] - percentiles[*below]);
      return *values[*below] + share * (*values[i] - *values[*below]);
    }
    below = i;
  }
  return below ? values[*below] : std::nullopt;
}

std::vector<double> skillPercentiles(int typeCount, const PerType& masses) {
  std::vector<double> at(static_cast<std::size_t>(typeCount) + 1, 0.0);
  double below = 0.0;
  for (TypeIndex i = 1; i <= typeCount; ++i) {
    const double mass = masses.empty() ? 1.0 : masses[static_cast<std::size_t>(i)];
    // The midpoint of the type's own mass; four equal types sit at 12.5, 37.5, 62.5 and 87.5.
    at[static_cast<std::size_t>(i)] = 100.0 * (below + 0.5 * mass) / typeCount;
    below += mass;
  }
  return at;
}

}  // namespace optimal_tax
