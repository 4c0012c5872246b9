// The flat tax when workers choose whether to work at all, against a brute
// force of its own: every rate of the grid, each worker's hours in closed
// form, the grant that balances the budget by plain bisection.
#include "flat_tax/participation_flat_tax.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "model/economy.hpp"
#include "model/model.hpp"
#include "model/money_scale.hpp"
#include "model/participation_measures.hpp"

namespace optimal_tax {
namespace {

// Three types of log-leisure workers (leisure weight 1), costs of working
// spread enough that every share lies inside 0..1, and a revenue to raise.
Economy threeTypes() {
  Economy economy;
  economy.skills.levels = {0.4, 1.0, 2.2};
  economy.government.revenuePerType = 0.05;
  economy.participation =
      ParticipationOptions{ParticipationCosts::Logistic, 0.3, 0.25, 0.1, 0.0, {}};
  return economy;
}

struct BruteForce {
  double rate = 0.0;
  double grant = 0.0;
  double welfare = -INFINITY;
};

// What one type's workers do and are worth at rate t and grant g: hours
// l = ((1 - t) n - g) / (2 (1 - t) n), the first-order condition of
// ln(g + (1 - t) n l) + ln(1 - l), within min_hours..max_hours.
struct Worker {
  double income;
  double consumption;
  double utility;
};

Worker workerAt(double n, double rate, double grant, const Economy& economy) {
  const double wage = (1.0 - rate) * n;
  const double hours = std::clamp((wage - grant) / (2.0 * wage), economy.participation.minHours,
                                  economy.preferences.maxHours);
  const double c = grant + wage * hours;
  return {n * hours, c, std::log(c) + std::log(1.0 - hours)};
}

double shareAt(double gain, const Economy& economy) {
  const ParticipationOptions& p = economy.participation;
  return 1.0 / (1.0 + std::exp(-(gain - p.costMean) / p.costScale));
}

double surplusAt(double rate, double grant, const Economy& economy) {
  double revenue = 0.0;
  for (double n : economy.skills.levels) {
    const Worker w = workerAt(n, rate, grant, economy);
    const double p = shareAt(w.utility - std::log(grant), economy);
    revenue += p * (w.income - w.consumption) - (1.0 - p) * grant;
  }
  return revenue - economy.requiredRevenue();
}

double welfareAt(double rate, double grant, const Economy& economy) {
  double welfare = 0.0;
  const ParticipationOptions& p = economy.participation;
  for (double n : economy.skills.levels) {
    const Worker w = workerAt(n, rate, grant, economy);
    const double idle = std::log(grant);
    welfare +=
        idle + p.costScale * std::log1p(std::exp((w.utility - idle - p.costMean) / p.costScale));
  }
  return welfare;
}

BruteForce bruteForce(const Economy& economy) {
  BruteForce best;
  for (int k = 0; k < economy.rateCount(); ++k) {
    const double rate = economy.rateAt(k);
    double low = economy.preferences.minConsumption;
    double high = 10.0;
    if (!(surplusAt(rate, low, economy) > 0.0)) {
      continue;
    }
    for (int step = 0; step < 200; ++step) {
      const double middle = 0.5 * (low + high);
      (surplusAt(rate, middle, economy) > 0.0 ? low : high) = middle;
    }
    const double welfare = welfareAt(rate, low, economy);
    if (welfare > best.welfare) {
      best = {rate, low, welfare};
    }
  }
  return best;
}

SkillTable skillsOf(const Economy& economy) {
  SkillTable n = {0.0};
  n.insert(n.end(), economy.skills.levels.begin(), economy.skills.levels.end());
  return n;
}

TEST(ParticipationFlatTax, IsTheBruteForceBestRateWithItsBalancingGrant) {
  for (const double required : {0.0, 0.05, 0.12}) {
    Economy economy = threeTypes();
    economy.government.revenuePerType = required;
    const Model model(economy);
    const SkillTable n = skillsOf(economy);
    FlatRateTable rows(static_cast<std::size_t>(economy.rateCount()));
    const FlatTaxResult result = searchParticipationFlatTax(n, economy, model, rows);
    const BruteForce expected = bruteForce(economy);
    ASSERT_NE(result.status, FlatTaxStatus::NoFeasibleRate) << required;
    EXPECT_EQ(result.tax.rate, expected.rate) << required;
    EXPECT_NEAR(result.tax.grant, expected.grant, 1e-10) << required;
    EXPECT_NEAR(result.tax.welfare, expected.welfare, 1e-10) << required;
    // The grant balances the budget with the shares, to rounding.
    Allocation bundles(3);
    workingBundlesUnderFlatTax(n, result.tax.rate, result.tax.grant, model, bundles);
    EXPECT_NEAR(participationRevenue(bundles, result.tax.grant, n, model),
                economy.requiredRevenue(), 1e-11)
        << required;
  }
}

TEST(ParticipationFlatTax, HoursBelowTheLeastOfAWorkerAreRaisedToIt) {
  // The lowest type would work 0.04 of the day on the line; working means
  // at least 0.1 of it.
  Economy economy = threeTypes();
  const Model model(economy);
  const SkillTable n = skillsOf(economy);
  Allocation bundles(3);
  const double rate = 0.3;
  const double grant = 0.258;
  workingBundlesUnderFlatTax(n, rate, grant, model, bundles);
  EXPECT_LT((0.7 * 0.4 - grant) / (2.0 * 0.7 * 0.4), 0.1);
  EXPECT_DOUBLE_EQ(bundles.z[1], 0.1 * 0.4);
  EXPECT_DOUBLE_EQ(bundles.c[1], grant + 0.7 * 0.04);
  EXPECT_GT(bundles.z[2] / n[2], 0.1);
}

TEST(ParticipationFlatTax, NoRateRaisesWhatNoTransferCanFund) {
  Economy economy = threeTypes();
  economy.government.revenuePerType = 5.0;
  const Model model(economy);
  FlatRateTable rows(static_cast<std::size_t>(economy.rateCount()));
  EXPECT_EQ(searchParticipationFlatTax(skillsOf(economy), economy, model, rows).status,
            FlatTaxStatus::NoFeasibleRate);
}

// The cost of working is a difference of utilities: an economy given in
// units 4096 times larger, its costs scaled by the utility unit
// 4096^(1 - gamma), sends the same shares to work.
TEST(ParticipationFlatTax, CostsOfWorkingFollowTheUnitsOfMoney) {
  Economy units = threeTypes();
  units.preferences.form = PreferenceForm::Isoelastic;
  units.preferences.consumptionCurvature = 0.5;
  units.preferences.maxHours = 1.5;
  Economy dollars = units;
  const double scale = 4096.0;
  for (double& level : dollars.skills.levels) {
    level *= scale;
  }
  dollars.preferences.minConsumption *= scale;
  dollars.government.revenuePerType *= scale;
  dollars.preferences.labourWeight *= std::sqrt(scale);
  dollars.participation.costMean *= std::sqrt(scale);
  dollars.participation.costScale *= std::sqrt(scale);
  ASSERT_EQ(moneyScaleOf(dollars), scale);
  const Economy solved = inModelUnits(dollars, scale);
  EXPECT_NEAR(solved.participation.costMean, units.participation.costMean, 1e-15);
  EXPECT_NEAR(solved.participation.costScale, units.participation.costScale, 1e-15);
  for (const Economy* economy : {&std::as_const(units), &solved}) {
    EXPECT_FALSE(economy->validate().has_value());
  }
  const Model unitModel(units);
  const Model solvedModel(solved);
  FlatRateTable rows(static_cast<std::size_t>(units.rateCount()));
  const FlatTaxResult a = searchParticipationFlatTax(skillsOf(units), units, unitModel, rows);
  const FlatTaxResult b = searchParticipationFlatTax(skillsOf(solved), solved, solvedModel, rows);
  EXPECT_EQ(a.tax.rate, b.tax.rate);
  EXPECT_NEAR(a.tax.grant, b.tax.grant, 1e-12);
}

TEST(ParticipationFlatTax, ItsRowsAreTheSameBitsOnAnyNumberOfThreads) {
  // Enough types and rates that threads sharing any scratch would clash.
  Economy economy = threeTypes();
  const int types = 2000;
  economy.skills.levels.resize(types);
  for (int i = 0; i < types; ++i) {
    economy.skills.levels[static_cast<std::size_t>(i)] = 0.3 * std::exp(2.5 * i / types);
  }
  const Model model(economy);
  const SkillTable n = skillsOf(economy);
  const auto rowsOn = [&](int threads) {
    FlatRateTable rows(static_cast<std::size_t>(economy.rateCount()));
    searchParticipationFlatTax(n, economy, model, rows, threads);
    return rows;
  };
  const FlatRateTable alone = rowsOn(1);
  ASSERT_GT(alone.size(), 8u);
  for (const int threads : {2, 3, 8}) {
    const FlatRateTable shared = rowsOn(threads);
    for (std::size_t k = 0; k < alone.size(); ++k) {
      EXPECT_EQ(shared[k].rate, alone[k].rate) << threads << " threads, row " << k;
      EXPECT_EQ(shared[k].grant, alone[k].grant) << threads << " threads, row " << k;
      EXPECT_EQ(shared[k].welfare, alone[k].welfare) << threads << " threads, row " << k;
      EXPECT_EQ(shared[k].feasible, alone[k].feasible) << threads << " threads, row " << k;
      EXPECT_EQ(shared[k].grantIterations, alone[k].grantIterations) << threads << " threads";
    }
  }
}

}  // namespace
}  // namespace optimal_tax
