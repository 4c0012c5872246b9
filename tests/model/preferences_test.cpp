#include "model/preferences.hpp"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "model/constants.hpp"
#include "model/log_leisure_preferences.hpp"

namespace optimal_tax {
namespace {

// hours within 0..0.99, consumption at least 0.01
const std::shared_ptr<const Preferences> kBuiltInForm = makePreferences(PreferenceOptions{});
const Preferences& kBuiltIn = *kBuiltInForm;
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
  EXPECT_EQ(kBuiltIn.utility(c, l), std::log(c) + std::log(1.0 - l));
  EXPECT_EQ(kBuiltIn.consumptionPart(c) + kBuiltIn.hoursPart(l), kBuiltIn.utility(c, l));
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
  const auto form = makePreferences(options);
  const Preferences& custom = *form;
  EXPECT_EQ(custom.utility(0.7, 0.3), std::log(0.7) + 2.0 * std::log(0.7));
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

TEST(PowerUtility, PartsAndTheirDerivatives) {
  // U = ln c at curvature 1, (c^(1-g) - 1)/(1-g) otherwise; v = w l^(1+1/e)/(1+1/e).
  // Checked at a point, and the derivatives against central differences.
  struct Case {
    double curvature;
    double elasticity;
    double weight;
  };
  for (const Case& c :
       {Case{1.0, 0.5, 1.0}, Case{0.0, 1.0, 2.0}, Case{2.5, 0.3, 0.7}, Case{0.5, 4.0, 1.3}}) {
    const ConsumptionUtility U{c.curvature};
    const HoursDisutility v{c.elasticity, c.weight};
    const double cons = 0.8;
    const double hours = 0.6;
    const double k = 1.0 + 1.0 / c.elasticity;
    EXPECT_NEAR(U.at(cons).value,
                c.curvature == 1.0
                    ? std::log(cons)
                    : (std::pow(cons, 1.0 - c.curvature) - 1.0) / (1.0 - c.curvature),
                1e-14);
    EXPECT_NEAR(v.at(hours).value, c.weight * std::pow(hours, k) / k, 1e-14);
    const double h = 1e-5;
    EXPECT_NEAR(U.at(cons).slope, (U.at(cons + h).value - U.at(cons - h).value) / (2 * h), 1e-8);
    EXPECT_NEAR(v.at(hours).slope, (v.at(hours + h).value - v.at(hours - h).value) / (2 * h), 1e-8);
    EXPECT_NEAR(U.at(cons).curvature, (U.at(cons + h).slope - U.at(cons - h).slope) / (2 * h),
                1e-7);
    EXPECT_NEAR(v.at(hours).curvature, (v.at(hours + h).slope - v.at(hours - h).slope) / (2 * h),
                1e-7);
    SmoothTerms inverse{};
    ASSERT_TRUE(U.inverse(U.at(cons).value, inverse));
    EXPECT_NEAR(inverse.value, cons, 1e-14) << "G = U^-1";
    EXPECT_NEAR(inverse.slope, 1.0 / U.at(cons).slope, 1e-12) << "G' = 1/U'";
  }
}

// The catalogue: every form of preferences, in a few shapes, each checked by
// the same helper against what the form promises every stage.
struct FormCase {
  const char* name;
  PreferenceOptions options;
};

std::vector<FormCase> formCatalogue() {
  std::vector<FormCase> forms;
  auto add = [&](const char* name, PreferenceForm form, double curvature, double elasticity,
                 double weight) {
    PreferenceOptions options;
    options.form = form;
    options.consumptionCurvature = curvature;
    options.labourElasticity = elasticity;
    options.labourWeight = weight;
    options.leisureWeight = weight;
    options.maxHours = form == PreferenceForm::LogLeisure ? 0.99 : 5.0;
    forms.push_back({name, options});
  };
  add("log-leisure", PreferenceForm::LogLeisure, 1.0, 0.5, 1.0);
  add("log-leisure, beta 2.5", PreferenceForm::LogLeisure, 1.0, 0.5, 2.5);
  add("isoelastic, log", PreferenceForm::Isoelastic, 1.0, 0.5, 1.0);
  add("isoelastic, quasi-linear", PreferenceForm::Isoelastic, 0.0, 1.0, 1.0);
  add("isoelastic, curved", PreferenceForm::Isoelastic, 2.5, 0.3, 0.7);
  add("no income effect, log", PreferenceForm::NoIncomeEffect, 1.0, 0.5, 1.0);
  add("no income effect, quasi-linear", PreferenceForm::NoIncomeEffect, 0.0, 2.0, 1.0);
  add("no income effect, curved", PreferenceForm::NoIncomeEffect, 3.0, 0.25, 0.6);
  return forms;
}

// Bundles inside every form's domain, for a worker of skill 1.3.
constexpr double kSkill = 1.3;
const double kBundles[][2] = {{0.9, 0.2}, {1.4, 0.6}, {0.6, 0.05}, {2.0, 1.0}};

void expectFormKeepsItsPromises(const FormCase& form) {
  SCOPED_TRACE(form.name);
  const auto p = makePreferences(form.options);
  const double h = 1e-6;
  for (const auto& bundle : kBundles) {
    const double c = bundle[0];
    const double z = bundle[1];
    const double hours = z / kSkill;
    SCOPED_TRACE(testing::Message() << "c " << c << ", z " << z);
    UtilityTerms u{};
    ASSERT_TRUE(p->utilityTerms(c, z, kSkill, u));
    EXPECT_NEAR(u.value, p->utility(c, hours), 1e-13) << "the terms' value is the utility";
    auto value = [&](double cc, double zz) {
      UtilityTerms t{};
      EXPECT_TRUE(p->utilityTerms(cc, zz, kSkill, t));
      return t;
    };
    EXPECT_NEAR(u.dc, (value(c + h, z).value - value(c - h, z).value) / (2 * h), 1e-6);
    EXPECT_NEAR(u.dz, (value(c, z + h).value - value(c, z - h).value) / (2 * h), 1e-6);
    EXPECT_NEAR(u.dcc, (value(c + h, z).dc - value(c - h, z).dc) / (2 * h), 1e-5);
    EXPECT_NEAR(u.dcz, (value(c, z + h).dc - value(c, z - h).dc) / (2 * h), 1e-5);
    EXPECT_NEAR(u.dzz, (value(c, z + h).dz - value(c, z - h).dz) / (2 * h), 1e-5);
    // The wedge: 1 - MRS, MRS = -u_z / u_c.
    ASSERT_TRUE(p->wedge(c, z, kSkill).has_value());
    EXPECT_NEAR(*p->wedge(c, z, kSkill), 1.0 + u.dz / u.dc, 1e-12);
    // The compared utility rises with utility: it orders bundles alike.
    UtilityTerms compared{};
    ASSERT_TRUE(p->comparedUtility(c, z, kSkill, compared));
    UtilityTerms richer{};
    ASSERT_TRUE(p->comparedUtility(c * 1.01, z, kSkill, richer));
    EXPECT_GT(richer.value, compared.value);
    // The relaxation's level: C(level(c, l), z) = c, and U(level) = u.
    const double level = p->levelOf(c, hours);
    ConsumptionTerms back{};
    ASSERT_TRUE(p->consumptionAtLevel(level, z, kSkill, back));
    EXPECT_NEAR(back.value, c, 1e-12);
    EXPECT_NEAR(p->utilityOfLevel(level).value, u.value, 1e-12);
    ConsumptionTerms up{};
    ConsumptionTerms down{};
    ASSERT_TRUE(p->consumptionAtLevel(level + h, z, kSkill, up));
    ASSERT_TRUE(p->consumptionAtLevel(level - h, z, kSkill, down));
    EXPECT_NEAR(back.dx, (up.value - down.value) / (2 * h), 1e-6 * (1.0 + back.dx));
    ASSERT_TRUE(p->consumptionAtLevel(level, z + h, kSkill, up));
    ASSERT_TRUE(p->consumptionAtLevel(level, z - h, kSkill, down));
    EXPECT_NEAR(back.dz, (up.value - down.value) / (2 * h), 1e-6 * (1.0 + back.dz));
    EXPECT_NEAR(back.dzz, (up.dz - down.dz) / (2 * h), 1e-5 * (1.0 + back.dzz));
    EXPECT_NEAR(back.dxz, (up.dx - down.dx) / (2 * h), 1e-5 * (1.0 + back.dxz));
    // The downward gap: type "above" values the lower type's bundle at
    // level_below + gap, so its row is x_above - x_below + gap >= 0... with
    // the gap measured as the lower skill's cost less the higher's.
    const double above = kSkill * 1.2;
    MimicGap gap{};
    ASSERT_TRUE(p->mimicGap(z, kSkill, above, gap));
    EXPECT_NEAR(p->levelOf(c, z / above), level - gap.value, 1e-12)
        << "the higher type's level of the lower type's bundle";
    // A separable form's parts add up to its utility, bit for bit.
    if (p->separable()) {
      EXPECT_EQ(p->consumptionPart(c) + p->hoursPart(hours), p->utility(c, hours));
    }
  }
  // The relaxation's consumption is convex in (level, z): midpoint convexity
  // on random pairs of points.
  std::mt19937 random(19);
  std::uniform_real_distribution<double> consumptionDraw(0.3, 2.0);
  std::uniform_real_distribution<double> incomeDraw(0.0, 1.0);
  int checked = 0;
  for (int trial = 0; trial < 2000; ++trial) {
    const double z1 = incomeDraw(random);
    const double z2 = incomeDraw(random);
    const double x1 = p->levelOf(consumptionDraw(random), z1 / kSkill);
    const double x2 = p->levelOf(consumptionDraw(random), z2 / kSkill);
    ConsumptionTerms c1{};
    ConsumptionTerms c2{};
    ConsumptionTerms middle{};
    if (!p->consumptionAtLevel(x1, z1, kSkill, c1) || !p->consumptionAtLevel(x2, z2, kSkill, c2) ||
        !p->consumptionAtLevel(0.5 * (x1 + x2), 0.5 * (z1 + z2), kSkill, middle)) {
      continue;
    }
    ++checked;
    ASSERT_LE(middle.value, 0.5 * (c1.value + c2.value) + 1e-12 * (1.0 + c1.value + c2.value))
        << "trial " << trial;
  }
  EXPECT_GT(checked, 1000);
}

TEST(PreferenceForms, EveryFormKeepsItsPromises) {
  for (const FormCase& form : formCatalogue()) {
    expectFormKeepsItsPromises(form);
  }
}

TEST(PreferenceForms, EveryFormIsBuiltFromItsOptions) {
  for (const FormCase& form : formCatalogue()) {
    const auto p = makePreferences(form.options);
    EXPECT_EQ(p->options(), form.options) << form.name;
    EXPECT_EQ(p->maxHours, form.options.maxHours) << form.name;
  }
}

TEST(NoIncomeEffectPreferences, AreTheUtilityOfConsumptionNetOfTheCostOfWork) {
  // u = U(c - v(l)): with curvature 2 and w = 1, e = 0.5, U(x) = 1 - 1/x,
  // v(l) = l^3 / 3.
  PreferenceOptions options;
  options.form = PreferenceForm::NoIncomeEffect;
  options.consumptionCurvature = 2.0;
  options.labourElasticity = 0.5;
  options.maxHours = 3.0;
  const auto p = makePreferences(options);
  const double x = 1.5 - 0.8 * 0.8 * 0.8 / 3.0;
  EXPECT_NEAR(p->utility(1.5, 0.8), 1.0 - 1.0 / x, 1e-15);
  EXPECT_FALSE(p->separable());
  EXPECT_FALSE(p->logConsumption());
  // The wedge needs no consumption: 1 - v'(z/n)/n = 1 - (z/n)^2 / n.
  EXPECT_NEAR(*p->wedge(0.2, 0.9, 1.5), 1.0 - (0.6 * 0.6) / 1.5, 1e-15);
  // Consumption that does not cover the cost of the hours has no utility.
  EXPECT_EQ(p->utility(0.1, 0.8), -std::numeric_limits<double>::infinity());
}

}  // namespace
}  // namespace optimal_tax
