// Two types of unequal mass or unequal social weight, and the worst-off
// first, held to what the economics gives by hand.
//
// With u = ln c + ln(1 - l), a worker facing rate t and grant g works
// l = (q - g) / (2q) at net wage q = (1 - t) n, consumes c = (q + g)/2 and
// has u = 2 ln(q + g) - 2 ln 2 - ln q. Revenue sum_i m_i (t n_i l_i - g) = 0
// gives the grant in closed form: g = t (1 - t) nbar / (2 - t), with nbar
// the masses' mean skill.
//
// The second-best optimum of two types: the top type is undistorted
// (n2 - z2 = c2) and envies the bottom bundle exactly (u2(b2) = u2(b1), so
// c2^2 = c1 (n2 - z1)); the budget then fixes c1 for each z1, and welfare
// is a function of z1 alone, searched by golden section. The first-best
// sets marginal utility per unit of mass equal to the budget's multiplier:
// omega_i / c_i = lambda m_i, so c_i = omega_i / (lambda m_i), and the rate
// of substitution to the skill, n_i - z_i = c_i (no work where c_i >= n_i);
// lambda balances the budget. Maximin's first-best equalises utilities.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "model/schedule_measures.hpp"
#include "model/schedule_rates.hpp"
#include "model/type_masses.hpp"
#include "solver/solve_optimum.hpp"

namespace optimal_tax {
namespace {

constexpr double kLow = 0.6;
constexpr double kHigh = 1.8;

Economy twoTypes(std::vector<double> masses, WelfareCriterion criterion,
                 std::vector<double> socialWeights = {}) {
  Economy economy;
  economy.skills.levels = {kLow, kHigh};
  economy.skills.weights = std::move(masses);
  economy.welfare.criterion = criterion;
  economy.welfare.weights = std::move(socialWeights);
  economy.flatTax = FlatTaxOptions{0.05, 0.95, 0.01};
  return economy;
}

// The welfare weights (omega) and masses (m) of the economy's two types.
struct TwoTypeWeights {
  double omega1, omega2, m1, m2;
};

TwoTypeWeights weightsOf(const Economy& economy) {
  const PerType masses = typeMasses(economy);
  const PerType weights = welfareWeights(economy);
  if (economy.welfare.criterion == WelfareCriterion::Maximin) {
    // The bottom type is the worse-off (checked below): its utility alone.
    return {1.0, 0.0, weightOf(masses, 1), weightOf(masses, 2)};
  }
  return {weightOf(weights, 1), weightOf(weights, 2), weightOf(masses, 1), weightOf(masses, 2)};
}

double flatUtility(double skill, double rate, double grant) {
  const double q = (1.0 - rate) * skill;
  return 2.0 * std::log(q + grant) - 2.0 * std::log(2.0) - std::log(q);
}

struct HandFlatTax {
  double rate = 0.0;
  double grant = 0.0;
  double welfare = -INFINITY;
};

HandFlatTax handFlatTax(const Economy& economy) {
  const TwoTypeWeights w = weightsOf(economy);
  const double meanSkill = (w.m1 * kLow + w.m2 * kHigh) / (w.m1 + w.m2);
  HandFlatTax best;
  for (int k = 5; k <= 95; ++k) {
    const double t = k * 0.01;
    const double g = t * (1.0 - t) * meanSkill / (2.0 - t);
    const double u1 = flatUtility(kLow, t, g);
    const double u2 = flatUtility(kHigh, t, g);
    const double welfare = economy.welfare.criterion == WelfareCriterion::Maximin
                               ? std::min(u1, u2)
                               : w.omega1 * u1 + w.omega2 * u2;
    if (welfare > best.welfare) {
      best = {t, g, welfare};
    }
  }
  return best;
}

struct HandOptimum {
  double c1, z1, c2, z2, welfare;
};

// The bottom type's consumption that balances the budget at income z1.
double balancingConsumption(double z1, const TwoTypeWeights& w, double revenue) {
  auto gap = [&](double c1) {
    const double c2 = std::sqrt(c1 * (kHigh - z1));
    return w.m1 * (z1 - c1) + w.m2 * (kHigh - 2.0 * c2) - revenue;
  };
  double lo = 1e-9;
  double hi = 10.0;
  for (int k = 0; k < 200; ++k) {
    const double middle = 0.5 * (lo + hi);
    (gap(middle) > 0.0 ? lo : hi) = middle;
  }
  return 0.5 * (lo + hi);
}

HandOptimum optimumAt(double z1, const TwoTypeWeights& w, double revenue) {
  const double c1 = balancingConsumption(z1, w, revenue);
  const double c2 = std::sqrt(c1 * (kHigh - z1));
  const double u1 = std::log(c1) + std::log(1.0 - z1 / kLow);
  const double u2 = 2.0 * std::log(c2) - std::log(kHigh);
  return {c1, z1, c2, kHigh - c2, w.omega1 * u1 + w.omega2 * u2};
}

HandOptimum handOptimum(const Economy& economy, double revenue) {
  const TwoTypeWeights w = weightsOf(economy);
  const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
  double lo = 0.0;
  double hi = 0.99 * kLow;
  for (int k = 0; k < 200; ++k) {
    const double a = hi - ratio * (hi - lo);
    const double b = lo + ratio * (hi - lo);
    (optimumAt(a, w, revenue).welfare < optimumAt(b, w, revenue).welfare ? lo : hi) =
        (optimumAt(a, w, revenue).welfare < optimumAt(b, w, revenue).welfare ? a : b);
  }
  return optimumAt(0.5 * (lo + hi), w, revenue);
}

// The first-best by hand: consumption c_i = k_i / lambda (k_i = omega_i /
// m_i, or for maximin k_i = sqrt(n_i), which equalises 2 ln c - ln n),
// income z_i = max(0, n_i - c_i), and lambda by bisection on the budget
// sum m (z - c) = 0 (revenue falls as consumption rises).
HandOptimum handFirstBest(const Economy& economy) {
  const TwoTypeWeights w = weightsOf(economy);
  const bool maximin = economy.welfare.criterion == WelfareCriterion::Maximin;
  const double k1 = maximin ? std::sqrt(kLow) : w.omega1 / w.m1;
  const double k2 = maximin ? std::sqrt(kHigh) : w.omega2 / w.m2;
  auto allocationAt = [&](double scale) {
    const double c1 = k1 * scale;
    const double c2 = k2 * scale;
    return HandOptimum{c1, std::max(0.0, kLow - c1), c2, std::max(0.0, kHigh - c2), 0.0};
  };
  double lo = 0.0;
  double hi = 10.0;
  for (int k = 0; k < 200; ++k) {
    const double middle = 0.5 * (lo + hi);
    const HandOptimum x = allocationAt(middle);
    (w.m1 * (x.z1 - x.c1) + w.m2 * (x.z2 - x.c2) > 0.0 ? lo : hi) = middle;
  }
  return allocationAt(0.5 * (lo + hi));
}

struct Case {
  const char* why;
  Economy economy;
};

std::vector<Case> cases() {
  return {
      {"the low-skilled three times as common", twoTypes({3, 1}, WelfareCriterion::Utilitarian)},
      {"the high-skilled three times as common", twoTypes({1, 3}, WelfareCriterion::Utilitarian)},
      {"social weights 3 and 1, equal masses",
       twoTypes({}, WelfareCriterion::Weighted, {3.0, 1.0})},
      {"social weights and masses together",
       twoTypes({2, 1}, WelfareCriterion::Weighted, {1.0, 0.5})},
      {"maximin", twoTypes({}, WelfareCriterion::Maximin)},
      {"maximin, masses aside", twoTypes({5, 1}, WelfareCriterion::Maximin)},
  };
}

TEST(TwoTypes, TheFlatTaxIsTheOneDerivedByHand) {
  for (const Case& c : cases()) {
    ASSERT_FALSE(c.economy.validate().has_value()) << c.why;
    const auto run = std::make_unique<ModelRun>(c.economy);
    ASSERT_EQ(computeModel(*run), RunStatus::Completed) << c.why;
    const HandFlatTax hand = handFlatTax(c.economy);
    EXPECT_EQ(run->flatTax.rate, hand.rate) << c.why;
    EXPECT_NEAR(run->flatTax.grant, hand.grant, 1e-12) << c.why;
    EXPECT_NEAR(run->flatTax.welfare, hand.welfare, 1e-11) << c.why;
    EXPECT_NEAR(totalRevenue(run->start, run->model.masses), 0.0, 1e-12) << c.why;
  }
  // The masses matter: more of the low-skilled make the mean skill, the
  // grant each rate pays for, smaller.
  EXPECT_LT(handFlatTax(cases()[0].economy).grant / handFlatTax(cases()[0].economy).rate,
            handFlatTax(cases()[1].economy).grant / handFlatTax(cases()[1].economy).rate);
}

TEST(TwoTypes, TheOptimumAndTheFirstBestAreTheOnesDerivedByHand) {
  for (const Case& c : cases()) {
    const auto run = std::make_unique<ModelRun>(c.economy);
    ASSERT_EQ(computeModel(*run), RunStatus::Completed) << c.why;
    // The refinement runs for social weights over equal masses only.
    EXPECT_EQ(run->refine, c.economy.welfare.criterion == WelfareCriterion::Weighted &&
                               c.economy.skills.weights.empty())
        << c.why;
    const OptimumReport report = solveOptimum(*run);
    const OptimumResult& second = report.secondBest;
    ASSERT_EQ(second.status, OptimumStatus::Solved) << c.why << ": " << second.solverMessage;
    EXPECT_TRUE(second.global) << c.why;
    const HandOptimum hand = handOptimum(c.economy, totalRevenue(run->start, run->model.masses));
    const Allocation& x = second.allocation;
    EXPECT_NEAR(x.c[1], hand.c1, 1e-6) << c.why;
    EXPECT_NEAR(x.z[1], hand.z1, 1e-6) << c.why;
    EXPECT_NEAR(x.c[2], hand.c2, 1e-6) << c.why;
    EXPECT_NEAR(x.z[2], hand.z2, 1e-6) << c.why;
    EXPECT_NEAR(second.welfare, hand.welfare, 1e-8) << c.why;
    EXPECT_GT(second.welfare, run->flatTax.welfare) << c.why;
    if (c.economy.welfare.criterion == WelfareCriterion::Maximin) {
      const Preferences& preferences = *run->model.preferences;
      EXPECT_LT(bundleUtility(x.c[1], x.z[1], kLow, preferences),
                bundleUtility(x.c[2], x.z[2], kHigh, preferences))
          << c.why << ": the bottom type is the worst-off";
    }
    ASSERT_TRUE(report.firstBest.solved) << c.why << ": " << report.firstBest.solverMessage;
    const Allocation& f = report.firstBest.allocation;
    const HandOptimum best = handFirstBest(c.economy);
    EXPECT_NEAR(f.c[1], best.c1, 1e-5) << c.why;
    EXPECT_NEAR(f.z[1], best.z1, 1e-5) << c.why;
    EXPECT_NEAR(f.c[2], best.c2, 1e-5) << c.why;
    EXPECT_NEAR(f.z[2], best.z2, 1e-5) << c.why;
    EXPECT_GT(report.firstBest.welfare, second.welfare) << c.why;
  }
}

}  // namespace
}  // namespace optimal_tax

namespace optimal_tax {
namespace {

TEST(ParetoTail, TheTailsMarginalRateApproachesItsLimitAsTypesGrowFiner) {
  // Workers without an income effect on hours (elasticity e), a Pareto tail
  // of skills of index a: in the tail the rate tends to
  // 1 / (1 + a e / (1 + e)), 60 % for a = 2, e = 0.5. Under maximin the
  // tail is there from its start; a sum of log utilities values the top's
  // consumption ever less, and the rate approaches the limit higher up. The
  // quoted type's rate comes closer to it at every finer grid.
  struct TailCase {
    const char* why;
    PreferenceForm form;
    double curvature;
    WelfareCriterion criterion;
    int percentile;
    double finalGap;
  };
  const TailCase cases[] = {
      {"quasi-linear isoelastic, maximin", PreferenceForm::Isoelastic, 0.0,
       WelfareCriterion::Maximin, 90, 0.003},
      {"no income effect, log, maximin", PreferenceForm::NoIncomeEffect, 1.0,
       WelfareCriterion::Maximin, 90, 0.003},
      {"no income effect, log, utilitarian", PreferenceForm::NoIncomeEffect, 1.0,
       WelfareCriterion::Utilitarian, 99, 0.06},
  };
  const double limit = 1.0 / (1.0 + 2.0 * 0.5 / 1.5);
  for (const TailCase& c : cases) {
    Economy economy;
    economy.skills.quantiles = SkillQuantiles::Exact;
    economy.skills.paretoTailIndex = 2.0;
    economy.skills.paretoFrom = 0.7;
    economy.preferences.form = c.form;
    economy.preferences.consumptionCurvature = c.curvature;
    economy.preferences.labourElasticity = 0.5;
    economy.preferences.maxHours = 100.0;
    economy.welfare.criterion = c.criterion;
    economy.flatTax = FlatTaxOptions{0.2, 0.9, 0.01};
    double previousGap = 1.0;
    for (int types : {100, 300, 1000}) {
      economy.skills.types = types;
      ASSERT_FALSE(economy.validate().has_value()) << c.why;
      const auto run = std::make_unique<ModelRun>(economy, false);
      ASSERT_EQ(computeModel(*run), RunStatus::Completed) << c.why;
      const OptimumResult optimum = solveSecondBest(*run);
      ASSERT_EQ(optimum.status, OptimumStatus::Solved) << c.why << ", " << types;
      const Preferences& preferences = *run->model.preferences;
      const TypeIndex quoted = c.percentile * types / 100;
      const Allocation& x = optimum.allocation;
      const double rate = *marginalWedge(x.c[quoted], x.z[quoted], run->n[quoted], preferences);
      const double gap = std::fabs(rate - limit);
      EXPECT_LT(gap, previousGap) << c.why << ", " << types << " types: " << rate;
      previousGap = gap;
      EXPECT_NEAR(*marginalWedge(x.c[types], x.z[types], run->n[types], preferences), 0.0, 1e-6)
          << c.why << ": no distortion at the top";
    }
    EXPECT_LT(previousGap, c.finalGap) << c.why << " at 1,000 types";
  }
}

}  // namespace
}  // namespace optimal_tax

namespace optimal_tax {
namespace {

TEST(WeightedWelfare, SocialWeightsAreRelative) {
  // Twenty types whose social weights fall with skill, given as they are
  // and scaled by 1e-10 and 1e-300: one criterion, so one optimum and one
  // gain over the flat tax. (Taken as given, tiny weights shrank the
  // objective below the solver's tolerances: a worse schedule than the flat
  // tax was reported as solved.)
  Economy economy;
  for (int i = 0; i < 20; ++i) {
    economy.skills.levels.push_back(0.5 + 0.1 * i);
  }
  economy.welfare.criterion = WelfareCriterion::Weighted;
  std::vector<OptimumResult> optima;
  for (const double scale : {1.0, 1e-10, 1e-300}) {
    economy.welfare.weights.clear();
    for (int i = 0; i < 20; ++i) {
      economy.welfare.weights.push_back((20 - i) * scale);
    }
    ASSERT_FALSE(economy.validate().has_value()) << scale;
    const auto run = std::make_unique<ModelRun>(economy);
    ASSERT_EQ(computeModel(*run), RunStatus::Completed) << scale;
    optima.push_back(solveSecondBest(*run));
    ASSERT_EQ(optima.back().status, OptimumStatus::Solved) << scale;
    EXPECT_GT(optima.back().welfare, totalWelfare(run->start, run->n, run->model)) << scale;
  }
  for (std::size_t k = 1; k < optima.size(); ++k) {
    EXPECT_NEAR(optima[k].welfare, optima[0].welfare, 1e-9 * std::fabs(optima[0].welfare)) << k;
    for (TypeIndex i = 1; i <= 20; ++i) {
      EXPECT_NEAR(optima[k].allocation.c[i], optima[0].allocation.c[i], 1e-7) << k << ", " << i;
      EXPECT_NEAR(optima[k].allocation.z[i], optima[0].allocation.z[i], 1e-7) << k << ", " << i;
    }
  }
}

}  // namespace
}  // namespace optimal_tax
