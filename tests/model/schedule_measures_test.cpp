// The incentive check over all pairs in O(N log N), against the plain scan
// of every pair, on allocations of every kind the check meets.
#include "model/schedule_measures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>

#include "support/built_in_run.hpp"

namespace optimal_tax {
namespace {

// Random bundles with income rising (ties included), some beyond what low
// types can earn, some below the consumption floor, some at negative income.
Allocation randomRisingAllocation(std::mt19937& random, const SkillTable& n, bool wild) {
  const int types = static_cast<int>(n.size()) - 1;
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> incomes;
  for (TypeIndex i = 1; i <= types; ++i) {
    incomes.push_back(unit(random) * n[types] * (wild ? 1.2 : 0.9) - (wild ? 0.05 : 0.0));
  }
  std::sort(incomes.begin(), incomes.end());
  Allocation x(types);
  for (TypeIndex i = 1; i <= types; ++i) {
    x.z[i] = incomes[static_cast<std::size_t>(i - 1)];
    if (i > 1 && unit(random) < 0.1) {
      x.z[i] = x.z[i - 1];  // bunched
    }
    x.c[i] = 0.2 + 0.8 * x.z[i] + 0.05 * unit(random) - (wild && unit(random) < 0.05 ? 0.3 : 0.0);
  }
  return x;
}

// Bundles each type could earn, at hours from 0.1 to 0.8 of its own skill,
// incomes sorted to rise, consumption near a line with a grant: the
// largest envy is of bundles near a type's own, where least hours of work
// cut some of them off.
Allocation randomWorkingAllocation(std::mt19937& random, const SkillTable& n) {
  const int types = static_cast<int>(n.size()) - 1;
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> incomes;
  for (TypeIndex i = 1; i <= types; ++i) {
    incomes.push_back((0.1 + 0.7 * unit(random)) * n[i]);
  }
  std::sort(incomes.begin(), incomes.end());
  Allocation x(types);
  for (TypeIndex i = 1; i <= types; ++i) {
    x.z[i] = incomes[static_cast<std::size_t>(i - 1)];
    x.c[i] = 0.2 + 0.6 * x.z[i] + 0.1 * unit(random);
  }
  return x;
}

TEST(LargestViolationAnyPair, EqualsTheScanOfEveryPair) {
  std::mt19937 random(18);
  const ModelRun& run = testing::builtInRun();
  const Preferences& preferences = *run.model.preferences;
  EXPECT_EQ(largestViolationBySingleCrossing(run.allocation, run.n, preferences),
            largestViolation(run.allocation, run.n, preferences, 100));
  EXPECT_EQ(largestViolationBySingleCrossing(run.start, run.n, preferences),
            largestViolation(run.start, run.n, preferences, 100));
  int changedByLeastHours = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const bool wild = trial % 2 == 1;
    // Half with least hours of work, below which a bundle is out of reach.
    const double leastHours = std::array<double, 4>{0.0, 0.0, 0.1, 0.3}[trial % 4];
    const Allocation x = leastHours > 0.0 ? randomWorkingAllocation(random, run.n)
                                          : randomRisingAllocation(random, run.n, wild);
    // Every form has single crossing: log-leisure of several weights, and
    // the smooth forms.
    PreferenceOptions options;
    options.leisureWeight = 0.3 + 2.0 * (trial % 5) / 4.0;
    options.form = static_cast<PreferenceForm>(trial % 3);
    options.labourElasticity = 0.3 + 0.1 * (trial % 7);
    options.consumptionCurvature = 0.5 * (trial % 4);
    const auto form = makePreferences(options);
    const Preferences& p = *form;
    const double fast = largestViolationBySingleCrossing(x, run.n, p, leastHours);
    const double all = largestViolation(x, run.n, p, 100, leastHours);
    ASSERT_EQ(fast, all) << "trial " << trial;
    changedByLeastHours += all != largestViolation(x, run.n, p, 100) ? 1 : 0;
  }
  EXPECT_GT(changedByLeastHours, 20);
  // Where income falls somewhere the shortcut does not hold; the plain scan
  // answers.
  Allocation falling = run.allocation;
  std::swap(falling.z[30], falling.z[31]);
  EXPECT_EQ(largestViolationAnyPair(falling, run.n, preferences),
            largestViolation(falling, run.n, preferences, 100));
}

}  // namespace
}  // namespace optimal_tax
