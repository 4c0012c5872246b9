#include "model/schedule_measures.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "model/type_masses.hpp"
#include "model/welfare_criterion.hpp"

namespace optimal_tax {

double totalWelfare(const Allocation& allocation, const SkillTable& n, const Model& model) {
  WelfareSum welfare(*model.criterion, model.welfareWeights);
  for (TypeIndex i = 1; i <= allocation.typeCount(); ++i) {
    welfare.add(i, bundleUtility(allocation.c[i], allocation.z[i], n[i], *model.preferences));
  }
  return welfare.value();
}

double totalRevenue(const Allocation& allocation) {
  double revenue = 0.0;
  for (TypeIndex i = 1; i <= allocation.typeCount(); ++i) {
    revenue += allocation.z[i] - allocation.c[i];
  }
  return revenue;
}

double totalRevenue(const Allocation& allocation, const PerType& masses) {
  if (masses.empty()) {
    return totalRevenue(allocation);
  }
  double revenue = 0.0;
  for (TypeIndex i = 1; i <= allocation.typeCount(); ++i) {
    revenue += masses[static_cast<std::size_t>(i)] * (allocation.z[i] - allocation.c[i]);
  }
  return revenue;
}

double totalIncome(const Allocation& allocation, const PerType& masses) {
  double income = 0.0;
  for (TypeIndex i = 1; i <= allocation.typeCount(); ++i) {
    income += weightOf(masses, i) * allocation.z[i];
  }
  return income;
}

bool withinReach(double consumption, double income, double skill, const Preferences& preferences,
                 double leastHours) {
  const double hours = hoursFor(income, skill);
  return isFeasible(consumption, hours, preferences) && !(hours < leastHours);
}

double largestViolation(const Allocation& allocation, const SkillTable& n,
                        const Preferences& preferences, int maxDistance, double leastHours) {
  const int typeCount = allocation.typeCount();
  double largest = -std::numeric_limits<double>::infinity();
  for (TypeIndex i = 1; i <= typeCount; ++i) {
    const double own = bundleUtility(allocation.c[i], allocation.z[i], n[i], preferences);
    const TypeIndex from = i - maxDistance < 1 ? 1 : i - maxDistance;
    const TypeIndex to = i + maxDistance > typeCount ? typeCount : i + maxDistance;
    for (TypeIndex j = from; j <= to; ++j) {
      // Only a bundle type i could earn counts: the feasibility rule itself.
      if (j == i || !withinReach(allocation.c[j], allocation.z[j], n[i], preferences, leastHours)) {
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

namespace {

// The best mimicry over one family of ranges: for each type i, the largest
// U_i(b_j) - U_i(b_i) over candidate positions p in [first(i), last(i)),
// with both ends nondecreasing in i and the best position nondecreasing too
// (the single crossing argument above).
class MonotoneBest {
 public:
  MonotoneBest(const Allocation& x, const SkillTable& n, const Preferences& preferences,
               const std::vector<TypeIndex>& candidates, const std::vector<int>& first,
               const std::vector<int>& last)
      : x_(x),
        n_(n),
        preferences_(preferences),
        candidates_(candidates),
        first_(first),
        last_(last) {}

  double largest() {
    const int types = x_.typeCount();
    solve(1, types, 0, static_cast<int>(candidates_.size()) - 1);
    return largest_;
  }

 private:
  void solve(TypeIndex lo, TypeIndex hi, int optLo, int optHi) {
    if (lo > hi) {
      return;
    }
    const TypeIndex i = lo + (hi - lo) / 2;
    const int from = std::max(optLo, first_[static_cast<std::size_t>(i)]);
    const int to = std::min(optHi, last_[static_cast<std::size_t>(i)] - 1);
    int best = -1;
    double bestValue = -std::numeric_limits<double>::infinity();
    const double own = bundleUtility(x_.c[i], x_.z[i], n_[i], preferences_);
    for (int p = from; p <= to; ++p) {
      const TypeIndex j = candidates_[static_cast<std::size_t>(p)];
      const double gain = bundleUtility(x_.c[j], x_.z[j], n_[i], preferences_) - own;
      if (best < 0 || gain >= bestValue) {  // the highest best, for the bounds
        best = p;
        bestValue = gain;
      }
    }
    if (best >= 0 && bestValue > largest_) {
      largest_ = bestValue;
    }
    solve(lo, i - 1, optLo, best >= 0 ? best : optHi);
    solve(i + 1, hi, best >= 0 ? best : optLo, optHi);
  }

  const Allocation& x_;
  const SkillTable& n_;
  const Preferences& preferences_;
  const std::vector<TypeIndex>& candidates_;
  const std::vector<int>& first_;
  const std::vector<int>& last_;
  double largest_ = -std::numeric_limits<double>::infinity();
};

}  // namespace

double largestViolationAnyPair(const Allocation& x, const SkillTable& n,
                               const Preferences& preferences, double leastHours) {
  const int types = x.typeCount();
  bool rising = true;
  for (TypeIndex i = 1; i < types; ++i) {
    rising = rising && x.z[i] <= x.z[i + 1];
  }
  if (!rising) {
    return largestViolation(x, n, preferences, types, leastHours);
  }
  return largestViolationBySingleCrossing(x, n, preferences, leastHours);
}

double largestViolationBySingleCrossing(const Allocation& x, const SkillTable& n,
                                        const Preferences& preferences, double leastHours) {
  const int types = x.typeCount();
  // The bundles some type could take at all: income not negative, consumption
  // at least the floor; in type order, so in income order.
  std::vector<TypeIndex> candidates;
  for (TypeIndex j = 1; j <= types; ++j) {
    if (x.z[j] >= 0.0 && !(x.c[j] < preferences.minConsumption)) {
      candidates.push_back(j);
    }
  }
  const int count = static_cast<int>(candidates.size());
  // For each type: the candidates it can reach start at `low` (hours at
  // least leastHours), those below it end at `below`, those it can earn at
  // `reach` (hours at most max_hours); all three rise with the type.
  const auto hoursOf = [&](int position, TypeIndex i) {
    return hoursFor(x.z[candidates[static_cast<std::size_t>(position)]], n[i]);
  };
  std::vector<int> low(static_cast<std::size_t>(types) + 1, 0);
  std::vector<int> below(static_cast<std::size_t>(types) + 1, 0);
  std::vector<int> reach(static_cast<std::size_t>(types) + 1, 0);
  int l = 0;
  int b = 0;
  int r = 0;
  for (TypeIndex i = 1; i <= types; ++i) {
    while (l < count && hoursOf(l, i) < leastHours) {
      ++l;
    }
    while (b < count && candidates[static_cast<std::size_t>(b)] < i) {
      ++b;
    }
    while (r < count &&
           isFeasible(x.c[candidates[static_cast<std::size_t>(r)]], hoursOf(r, i), preferences)) {
      ++r;
    }
    low[static_cast<std::size_t>(i)] = l;
    below[static_cast<std::size_t>(i)] = std::min(b, r);
    reach[static_cast<std::size_t>(i)] = r;
  }
  // Candidates above type i start after it (and where it can reach).
  std::vector<int> above(static_cast<std::size_t>(types) + 1, 0);
  int a = 0;
  for (TypeIndex i = 1; i <= types; ++i) {
    while (a < count && candidates[static_cast<std::size_t>(a)] <= i) {
      ++a;
    }
    above[static_cast<std::size_t>(i)] = std::max(a, low[static_cast<std::size_t>(i)]);
  }
  MonotoneBest downward(x, n, preferences, candidates, low, below);
  MonotoneBest upward(x, n, preferences, candidates, above, reach);
  return std::max(downward.largest(), upward.largest());
}

}  // namespace optimal_tax
