#include "model/preferences.hpp"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>
#include <random>

#include "model/constants.hpp"

namespace optimal_tax {
namespace {

const Preferences kBuiltIn;  // hours within 0..0.99, consumption at least 0.01
const double kJustAboveMaxHours = std::nextafter(0.99, 1.0);
const double kJustBelowMinConsumption = std::nextafter(0.01, 0.0);

struct BundleCase {
  const char* why;
  double consumption;
  double income;
  double skill;
  double expected;
};

TEST(BundleUtility, FeasibilityBoundaries) {
  const BundleCase cases[] = {
      {"no work, unit consumption: ln 1 + ln 1", 1.0, 0.0, 1.0, 0.0},
      {"hours exactly 0.99 are feasible", 1.0, 0.99, 1.0, std::log(1.0 - 0.99)},
      {"hours just above 0.99 are not", 1.0, kJustAboveMaxHours, 1.0, kInfeasible},
      {"consumption exactly 0.01 is feasible", 0.01, 0.0, 1.0, std::log(0.01)},
      {"consumption just below 0.01 is not", kJustBelowMinConsumption, 0.0, 1.0, kInfeasible},
      {"negative income means negative hours", 1.0, -1e-300, 1.0, kInfeasible},
      {"negative zero income is zero hours", 1.0, -0.0, 1.0, 0.0},
      {"hours are income over skill", 2.0, 1.0, 4.0, std::log(2.0) + std::log(0.75)},
      {"the same income is infeasible for a lower skill", 2.0, 1.0, 1.0, kInfeasible},
  };
  for (const BundleCase& c : cases) {
    EXPECT_EQ(bundleUtility(c.consumption, c.income, c.skill, kBuiltIn), c.expected) << c.why;
  }
}

TEST(BundleUtility, TakesNoLogarithmOfAnInfeasibleBundle) {
  // ln of a negative consumption or of 1 - l <= 0 would raise the invalid or
  // divide-by-zero flag; an infeasible bundle must be rejected before that.
  const BundleCase cases[] = {
      {"negative consumption", -1.0, 0.5, 1.0, kInfeasible},
      {"zero consumption", 0.0, 0.5, 1.0, kInfeasible},
      {"hours of exactly 1", 1.0, 1.0, 1.0, kInfeasible},
      {"hours above 1", 1.0, 3.0, 1.0, kInfeasible},
  };
  for (const BundleCase& c : cases) {
    std::feclearexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(bundleUtility(c.consumption, c.income, c.skill, kBuiltIn), c.expected) << c.why;
    EXPECT_FALSE(std::fetestexcept(FE_INVALID | FE_DIVBYZERO)) << c.why;
  }
}

TEST(Utility, AddsTheLogarithmOfConsumptionFirst) {
  // Both terms are rounded separately, then added.
  const double c = 0.7;
  const double l = 0.3;
  EXPECT_EQ(utility(c, l, kBuiltIn), std::log(c) + std::log(1.0 - l));
  EXPECT_EQ(hoursFor(0.3, 0.6), 0.3 / 0.6);
}

TEST(LaborSupply, InteriorAndCornerChoices) {
  struct Case {
    const char* why;
    double netWage;
    double grant;
    double expected;
  };
  const Case cases[] = {
      {"no grant: half the time", 1.0, 0.0, 0.5},
      {"(2 - 1) / 4", 2.0, 1.0, 0.25},
      {"grant equal to the wage: exactly zero, used as is", 1.0, 1.0, 0.0},
      {"grant above the wage: negative, replaced by zero", 1.0, 2.0, 0.0},
      {"small positive choice is kept", 1.0, 0.999, (1.0 - 0.999) / 2.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(laborSupply(c.netWage, c.grant, 1.0), c.expected) << c.why;
    EXPECT_FALSE(std::signbit(laborSupply(c.netWage, c.grant, 1.0))) << c.why;
  }
}

TEST(Preferences, TheLeisureWeightAndTheLimitsComeFromTheEconomy) {
  PreferenceOptions options;
  options.leisureWeight = 2.0;
  options.maxHours = 0.5;
  options.minConsumption = 0.2;
  const Preferences custom(options);
  EXPECT_EQ(utility(0.7, 0.3, custom), std::log(0.7) + 2.0 * std::log(0.7));
  EXPECT_EQ(bundleUtility(1.0, 0.5, 1.0, custom), 2.0 * std::log(0.5)) << "hours at the limit";
  EXPECT_EQ(bundleUtility(1.0, 0.51, 1.0, custom), kInfeasible) << "hours beyond it";
  EXPECT_EQ(bundleUtility(0.19, 0.1, 1.0, custom), kInfeasible) << "consumption below the floor";
  // l = (q - beta g) / ((1 + beta) q): with beta = 2, q = 3, g = 0.3: 2.4 / 9.
  EXPECT_EQ(laborSupply(3.0, 0.3, 2.0), (3.0 - 2.0 * 0.3) / (3.0 * 3.0));
  // It maximises ln(q l + g) + beta ln(1 - l): the derivative vanishes there.
  const double l = laborSupply(3.0, 0.3, 2.0);
  EXPECT_NEAR(3.0 / (3.0 * l + 0.3) - 2.0 / (1.0 - l), 0.0, 1e-12);
  EXPECT_EQ(laborSupply(1.0, 0.6, 2.0), 0.0) << "beta g above q: no work";
}

}  // namespace
}  // namespace optimal_tax

namespace optimal_tax {
namespace {

Preferences isoelasticPreferences(double curvature, double elasticity, double weight) {
  Preferences p;
  p.form = PreferenceForm::Isoelastic;
  p.consumptionCurvature = curvature;
  p.labourElasticity = elasticity;
  p.labourWeight = weight;
  p.maxHours = 5.0;
  return p;
}

TEST(IsoelasticPreferences, UtilityPartsAndTheirDerivatives) {
  // u = U(c) - v(l): ln c at curvature 1, (c^(1-g) - 1)/(1-g) otherwise;
  // v = w l^(1+1/e)/(1+1/e). Checked at a point, and the derivatives against
  // central differences.
  struct Case {
    double curvature;
    double elasticity;
    double weight;
  };
  for (const Case& c :
       {Case{1.0, 0.5, 1.0}, Case{0.0, 1.0, 2.0}, Case{2.5, 0.3, 0.7}, Case{0.5, 4.0, 1.3}}) {
    const Preferences p = isoelasticPreferences(c.curvature, c.elasticity, c.weight);
    const double cons = 0.8;
    const double hours = 0.6;
    const double k = 1.0 + 1.0 / c.elasticity;
    const double U = c.curvature == 1.0
                         ? std::log(cons)
                         : (std::pow(cons, 1.0 - c.curvature) - 1.0) / (1.0 - c.curvature);
    EXPECT_NEAR(utility(cons, hours, p), U - c.weight * std::pow(hours, k) / k, 1e-14);
    const double h = 1e-5;
    auto U_ = [&](double x) { return consumptionTerms(x, p).value; };
    auto v_ = [&](double x) { return labourTerms(x, p).value; };
    EXPECT_NEAR(consumptionTerms(cons, p).slope, (U_(cons + h) - U_(cons - h)) / (2 * h), 1e-8);
    EXPECT_NEAR(labourTerms(hours, p).slope, (v_(hours + h) - v_(hours - h)) / (2 * h), 1e-8);
    auto Us = [&](double x) { return consumptionTerms(x, p).slope; };
    auto vs = [&](double x) { return labourTerms(x, p).slope; };
    EXPECT_NEAR(consumptionTerms(cons, p).curvature, (Us(cons + h) - Us(cons - h)) / (2 * h), 1e-7);
    EXPECT_NEAR(labourTerms(hours, p).curvature, (vs(hours + h) - vs(hours - h)) / (2 * h), 1e-7);
  }
}

TEST(IsoelasticPreferences, ConsumptionAsAFunctionOfUtilityAndIncomeIsConvex) {
  // C(u, z) = U^-1(u + v(z/n)): U concave and increasing, v convex, so C is
  // convex - what keeps the optimum's relaxation convex. Midpoint convexity
  // on random pairs of points, for several shapes.
  std::mt19937 random(19);
  std::uniform_real_distribution<double> utilityDraw(-1.5, 0.3);
  std::uniform_real_distribution<double> incomeDraw(0.0, 2.0);
  const double n = 1.3;
  for (const Preferences& p :
       {isoelasticPreferences(1.0, 0.5, 1.0), isoelasticPreferences(0.0, 1.0, 1.0),
        isoelasticPreferences(2.5, 0.3, 0.7), isoelasticPreferences(0.5, 4.0, 1.3)}) {
    auto consumption = [&](double u, double z, double& c) {
      SmoothTerms g{};
      const bool defined = inverseConsumptionUtility(u + labourTerms(z / n, p).value, p, g);
      c = g.value;
      return defined;
    };
    int checked = 0;
    for (int trial = 0; trial < 2000; ++trial) {
      const double u1 = utilityDraw(random);
      const double u2 = utilityDraw(random);
      const double z1 = incomeDraw(random);
      const double z2 = incomeDraw(random);
      double c1 = 0.0;
      double c2 = 0.0;
      double middle = 0.0;
      if (!consumption(u1, z1, c1) || !consumption(u2, z2, c2) ||
          !consumption(0.5 * (u1 + u2), 0.5 * (z1 + z2), middle)) {
        continue;
      }
      ++checked;
      ASSERT_LE(middle, 0.5 * (c1 + c2) + 1e-12 * (1.0 + c1 + c2))
          << "curvature " << p.consumptionCurvature << ", trial " << trial;
    }
    EXPECT_GT(checked, 1000) << p.consumptionCurvature;
  }
}

}  // namespace
}  // namespace optimal_tax
