// Skills read back from incomes: skills drawn from a known distribution
// choose their incomes under a schedule with a phase-in and rising rates,
// and the calibration must give the same skills back to rounding on the
// interior of every piece, the same mass at every kink (with the bunching
// interval of the first-order conditions on either side), and the
// non-workers below the skill at which work starts.
#include "schedule/income_calibration.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "distributions/normal_quantile.hpp"
#include "model/money_scale.hpp"
#include "model/preferences.hpp"
#include "support/schedule_options.hpp"

namespace optimal_tax {
namespace {

using testing::brackets;

PreferenceOptions form(PreferenceForm f) {
  PreferenceOptions p;
  p.form = f;
  return p;
}

// Log-normal skills at the band midpoints of `count` bands, rising, with
// uneven weights.
struct Drawn {
  std::vector<double> skills;
  std::vector<IncomeRow> rows;
  std::vector<ScheduleChoice> choices;
};

Drawn drawAndChoose(const TaxSchedule& schedule, const Preferences& preferences, int count,
                    double logSd) {
  Drawn d;
  for (int i = 1; i <= count; ++i) {
    const double n = std::exp(logSd * bandMidpointQuantile(i, count));
    const ScheduleChoice choice = schedule.choose(n, preferences, 0.0);
    d.skills.push_back(n);
    d.choices.push_back(choice);
    d.rows.push_back(IncomeRow{choice.income, 1.0 + (i % 3), i + 1});
  }
  return d;
}

struct Case {
  PreferenceForm form;
  const char* name;
};

class RoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(RoundTrip, InteriorSkillsComeBackAndEachKinkKeepsItsMass) {
  const ScheduleOptions options = brackets({0.0, 0.2, 0.5, 1.0}, {-0.2, 0.1, 0.25, 0.4}, 0.05);
  const auto schedule = makeTaxSchedule(options);
  const auto preferences = makePreferences(form(GetParam().form));
  const Drawn d = drawAndChoose(*schedule, *preferences, 3000, 0.6);

  const IncomeCalibration result = calibrateIncomes(d.rows, *schedule, *preferences, 1e-9);
  ASSERT_TRUE(result.calibrated()) << result.failure;
  EXPECT_EQ(result.counts.rows, 3000);
  EXPECT_EQ(result.counts.notWorking, 0);

  // The calibrated skills, one per row, rising as the true ones do (the
  // choice rises with skill, so rank matches rank).
  std::vector<double> calibrated;
  for (std::size_t k = 0; k < result.sample.skills.size(); ++k) {
    calibrated.push_back(result.sample.skills[k]);
  }
  ASSERT_EQ(calibrated.size(), d.skills.size());  // no two rows land on one skill here

  std::map<double, double> trueMass;  // kink income -> weight bunched there
  long interior = 0;
  for (std::size_t k = 0; k < d.skills.size(); ++k) {
    if (d.choices[k].kink >= 0) {
      trueMass[d.choices[k].income] += d.rows[k].weight;
      continue;
    }
    ++interior;
    EXPECT_NEAR(calibrated[k] / d.skills[k], 1.0, 1e-9)
        << "row " << k << " income " << d.rows[k].income;
  }
  EXPECT_EQ(result.counts.interior, interior);
  EXPECT_EQ(result.counts.atKinks, 3000 - interior);

  // Every kink where some drawn skill bunched is found with its mass, and
  // its interval holds those skills.
  ASSERT_EQ(result.kinks.size(), trueMass.size());
  EXPECT_GE(trueMass.size(), 2u);
  for (const KinkBunching& kink : result.kinks) {
    EXPECT_DOUBLE_EQ(kink.weight, trueMass[kink.income]) << "kink at " << kink.income;
    for (std::size_t k = 0; k < d.skills.size(); ++k) {
      if (d.choices[k].income == kink.income) {
        EXPECT_GE(d.skills[k], kink.lowestSkill * (1.0 - 1e-12));
        EXPECT_LE(d.skills[k], kink.highestSkill * (1.0 + 1e-12));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryForm, RoundTrip,
                         ::testing::Values(Case{PreferenceForm::LogLeisure, "LogLeisure"},
                                           Case{PreferenceForm::Isoelastic, "Isoelastic"},
                                           Case{PreferenceForm::NoIncomeEffect, "NoIncomeEffect"}),
                         [](const ::testing::TestParamInfo<Case>& tested) {
                           return tested.param.name;
                         });

TEST(IncomeCalibration, AKinkBunchesTheSkillsBetweenItsTwoFirstOrderConditions) {
  // Log-leisure with beta = 1 on the line c = g + keep z: the skill choosing
  // z is z + c / keep. At the kink at 0.5 (rate 0.1 below, 0.25 above) the
  // bunching skills run from z + c/0.9 to z + c/0.75, c the kink's
  // consumption.
  const auto schedule =
      makeTaxSchedule(brackets({0.0, 0.2, 0.5, 1.0}, {-0.2, 0.1, 0.25, 0.4}, 0.05));
  const auto preferences = makePreferences(form(PreferenceForm::LogLeisure));
  const double z = 0.5;
  const double c = z - *schedule->taxAt(z);
  const std::vector<IncomeRow> rows = {{0.3, 1.0, 2}, {0.5, 1.0, 3}, {0.5 * (1 + 1e-3), 3.0, 4}};
  const IncomeCalibration result = calibrateIncomes(rows, *schedule, *preferences, 0.005);
  ASSERT_TRUE(result.calibrated()) << result.failure;
  ASSERT_EQ(result.kinks.size(), 1u);
  const KinkBunching& kink = result.kinks[0];
  EXPECT_NEAR(kink.lowestSkill, z + c / 0.9, 1e-12);
  EXPECT_NEAR(kink.highestSkill, z + c / 0.75, 1e-12);
  EXPECT_EQ(kink.rows, 2);  // the income 0.1 % above the kink is within its window
  EXPECT_DOUBLE_EQ(kink.weight, 4.0);
  // Spread evenly in log skill by cumulative weight: the first row's
  // midpoint is 1/8 of the way, the second's 5/8.
  const double logLo = std::log(kink.lowestSkill);
  const double width = std::log(kink.highestSkill) - logLo;
  ASSERT_EQ(result.sample.skills.size(), 3u);
  EXPECT_NEAR(std::log(result.sample.skills[1]), logLo + width / 8.0, 1e-12);
  EXPECT_NEAR(std::log(result.sample.skills[2]), logLo + width * 5.0 / 8.0, 1e-12);
  // The interior row: 0.3 on the piece of rate 0.1.
  EXPECT_NEAR(result.sample.skills[0], 0.3 + (0.3 - *schedule->taxAt(0.3)) / 0.9, 1e-12);
}

TEST(IncomeCalibration, NonWorkersArePlacedBelowTheSkillWhereWorkStarts) {
  // A grant of 0.3 withdrawn at 60 %: log-leisure work starts at
  // n0 = beta g / (1 - t) = 0.75, and every skill below takes the grant.
  const auto schedule = makeTaxSchedule(brackets({0.0, 0.3}, {0.6, 0.3}, 0.3));
  const auto preferences = makePreferences(form(PreferenceForm::LogLeisure));
  const Drawn d = drawAndChoose(*schedule, *preferences, 1000, 0.5);
  long idle = 0;
  for (const IncomeRow& row : d.rows) {
    idle += row.income == 0.0 ? 1 : 0;
  }
  ASSERT_GT(idle, 100);
  const IncomeCalibration result = calibrateIncomes(d.rows, *schedule, *preferences, 0.005);
  ASSERT_TRUE(result.calibrated()) << result.failure;
  EXPECT_EQ(result.counts.notWorking, idle);
  EXPECT_NEAR(result.counts.workStartsAt, 0.75, 1e-12);
  EXPECT_LT(result.counts.notWorkingHighest, result.counts.workStartsAt);
  EXPECT_GT(result.counts.notWorkingLowest, 0.0);
  // Every placed non-worker takes the grant under the schedule, as the
  // data say it did.
  for (double n : {result.counts.notWorkingLowest, result.counts.notWorkingHighest}) {
    EXPECT_EQ(schedule->choose(n, *preferences, 0.0).income, 0.0) << n;
  }
  // And every worker's skill lies above the threshold.
  EXPECT_EQ(result.sample.skills[static_cast<std::size_t>(idle)] > 0.75, true);
  // The band's width, by value: as wide in log skill as the band above the
  // threshold that the lowest workers of the non-workers' weight fill, so
  // the non-workers' mean log skill (by weight) lies half that width below
  // the threshold.
  const std::vector<double>& skills = result.sample.skills;
  const std::vector<double>& weights = result.sample.weights;
  double idleWeight = 0.0;
  double idleLogs = 0.0;
  for (std::size_t k = 0; k < static_cast<std::size_t>(idle); ++k) {
    idleWeight += weights[k];
    idleLogs += weights[k] * std::log(skills[k]);
  }
  double filled = 0.0;
  double reach = 0.0;
  for (std::size_t k = static_cast<std::size_t>(idle); k < skills.size() && reach == 0.0; ++k) {
    filled += weights[k];
    reach = filled >= idleWeight ? skills[k] : 0.0;
  }
  ASSERT_GT(reach, 0.75);
  EXPECT_NEAR(idleLogs / idleWeight, std::log(0.75) - 0.5 * std::log(reach / 0.75), 1e-9);
}

TEST(IncomeCalibration, IncomesNoSkillChoosesAreRefusedByLine) {
  const auto preferences = makePreferences(form(PreferenceForm::LogLeisure));
  struct Refused {
    const char* what;
    ScheduleOptions schedule;
    std::vector<IncomeRow> rows;
    const char* named;
  };
  const Refused cases[] = {
      // Inside a bracket taxed at 120 %: no one earns there.
      {"a rate above 1",
       brackets({0.0, 0.5, 0.6}, {0.2, 1.2, 0.3}, 0.1),
       {{0.3, 1, 2}, {0.55, 1, 3}, {0.58, 1, 4}},
       "line 3 (0.55), line 4 (0.58)"},
      // No grant: consumption at zero income is below the floor, so
      // everybody works.
      {"zero income without a grant",
       brackets({0.0}, {0.2}, 0.0),
       {{0.0, 1, 7}, {0.4, 1, 8}},
       "line 7 (0)"},
  };
  for (const Refused& c : cases) {
    const auto schedule = makeTaxSchedule(c.schedule);
    const IncomeCalibration result = calibrateIncomes(c.rows, *schedule, *preferences, 0.005);
    EXPECT_FALSE(result.calibrated()) << c.what;
    EXPECT_NE(result.failure.find(c.named), std::string::npos) << c.what << ": " << result.failure;
  }
}

// A phase-out that ends: the rate falls from 50 % to 20 % at 0.8, so the
// skill indifferent between the best income on either piece jumps over the
// incomes between them, which no skill chooses. Drawn skills' incomes and
// three rows inside that gap (and one zero income, which some skill does
// choose): "drop" calibrates exactly the drawn rows and lists the three;
// "nearest" calibrates each of the three at the income chosen nearest to
// it, found here apart by a fine scan of skills; "refuse" names them and
// the key that would go on.
TEST(IncomeCalibration, IncomesNoSkillChoosesAreDroppedOrMovedToTheNearestChosen) {
  const auto preferences = makePreferences(form(PreferenceForm::LogLeisure));
  const auto schedule = makeTaxSchedule(brackets({0.0, 0.4, 0.8}, {0.2, 0.5, 0.2}, 0.1));
  const Drawn d = drawAndChoose(*schedule, *preferences, 400, 0.6);
  // The chosen incomes on a fine grid of skills: the gap is where no
  // choice falls between two neighbours.
  std::vector<double> chosen;
  for (int k = 0; k <= 200000; ++k) {
    const ScheduleChoice c =
        schedule->choose(std::exp(-2.0 + 4.0 * k / 200000.0), *preferences, 0.0);
    if (c.feasible) {
      chosen.push_back(c.income);
    }
  }
  std::sort(chosen.begin(), chosen.end());
  double gapLow = 0.0;
  double gapHigh = 0.0;
  for (std::size_t k = 1; k < chosen.size(); ++k) {
    if (chosen[k] - chosen[k - 1] > gapHigh - gapLow) {
      gapLow = chosen[k - 1];
      gapHigh = chosen[k];
    }
  }
  ASSERT_GT(gapHigh - gapLow, 0.05);  // the case is what it claims
  ASSERT_LT(gapLow, 0.8);
  ASSERT_GT(gapHigh, 0.8);
  const double inGap[] = {gapLow + 0.1 * (gapHigh - gapLow), gapLow + 0.4 * (gapHigh - gapLow),
                          gapHigh - 0.05 * (gapHigh - gapLow)};
  std::vector<IncomeRow> rows = d.rows;
  for (int k = 0; k < 3; ++k) {
    rows.push_back(IncomeRow{inGap[k], 2.0, 1000 + k});
  }

  const IncomeCalibration refused = calibrateIncomes(rows, *schedule, *preferences, 0.005);
  EXPECT_FALSE(refused.calibrated());
  EXPECT_NE(refused.failure.find("line 1000"), std::string::npos) << refused.failure;
  EXPECT_NE(refused.failure.find("skills.unchosen"), std::string::npos) << refused.failure;

  const IncomeCalibration alone = calibrateIncomes(d.rows, *schedule, *preferences, 0.005);
  ASSERT_TRUE(alone.calibrated()) << alone.failure;
  const IncomeCalibration dropped =
      calibrateIncomes(rows, *schedule, *preferences, 0.005, UnchosenIncomes::Drop);
  ASSERT_TRUE(dropped.calibrated()) << dropped.failure;
  EXPECT_EQ(dropped.sample, alone.sample);
  ASSERT_EQ(dropped.counts.unchosen.size(), 3u);
  double weight = 0.0;
  for (const IncomeRow& row : rows) {
    weight += row.weight;
  }
  EXPECT_DOUBLE_EQ(dropped.counts.unchosenShare, 6.0 / weight);

  const IncomeCalibration moved =
      calibrateIncomes(rows, *schedule, *preferences, 0.005, UnchosenIncomes::Nearest);
  ASSERT_TRUE(moved.calibrated()) << moved.failure;
  ASSERT_EQ(moved.counts.unchosen.size(), 3u);
  EXPECT_EQ(moved.counts.interior + moved.counts.atKinks,
            alone.counts.interior + alone.counts.atKinks + 3);
  for (int k = 0; k < 3; ++k) {
    const UnchosenRow& d0 = dropped.counts.unchosen[static_cast<std::size_t>(k)];
    const UnchosenRow& m = moved.counts.unchosen[static_cast<std::size_t>(k)];
    EXPECT_EQ(d0.line, 1000 + k);
    EXPECT_EQ(d0.income, inGap[k]);
    EXPECT_TRUE(d0.dropped());
    EXPECT_EQ(m.line, 1000 + k);
    ASSERT_FALSE(m.dropped());
    // The nearest chosen income: one edge of the gap, the nearer, to the
    // scan's resolution.
    const double nearest = inGap[k] - gapLow <= gapHigh - inGap[k] ? gapLow : gapHigh;
    EXPECT_NEAR(m.movedTo, nearest, 1e-4) << "row " << k;
  }

  // Zero income where everybody works (no grant, so consumption at zero
  // income lies below the floor) has no nearest choice: left out.
  const auto noGrant = makeTaxSchedule(brackets({0.0}, {0.2}, 0.0));
  const IncomeCalibration idle = calibrateIncomes({{0.0, 1, 7}, {0.4, 1, 8}}, *noGrant,
                                                  *preferences, 0.005, UnchosenIncomes::Nearest);
  ASSERT_TRUE(idle.calibrated()) << idle.failure;
  ASSERT_EQ(idle.counts.unchosen.size(), 1u);
  EXPECT_EQ(idle.counts.unchosen[0].line, 7);
  EXPECT_TRUE(idle.counts.unchosen[0].dropped());
  EXPECT_EQ(idle.sample.skills.size(), 1u);
}

TEST(IncomeCalibration, ASampleWhereNobodyWorksIsRefused) {
  // Every income zero: there is no worker to read a skill from, and the
  // non-workers' band is drawn from the workers'. Refused, not invented.
  const auto preferences = makePreferences(form(PreferenceForm::LogLeisure));
  const auto schedule = makeTaxSchedule(brackets({0.0, 0.15, 0.4}, {-0.2, 0.25, 0.35}, 0.05));
  const IncomeCalibration result =
      calibrateIncomes({{0.0, 1, 2}, {0.0, 2, 3}, {0.0, 1, 4}}, *schedule, *preferences, 0.005);
  EXPECT_FALSE(result.calibrated());
  EXPECT_NE(result.failure.find("every income of the sample is zero"), std::string::npos)
      << result.failure;
}

TEST(IncomeCalibration, TheTopBundleOfAMenuIsTakenBySkillsAboveItsEdge) {
  // A menu of three bundles: every skill above some edge takes the top one.
  // Skills drawn across all three come back, each bundle's rows within the
  // skills that take it, the top bundle's above its edge.
  const auto preferences = makePreferences(form(PreferenceForm::LogLeisure));
  ScheduleOptions options;
  options.form = ScheduleForm::Menu;
  options.incomes = {0.1, 0.3, 0.6};
  options.consumptions = {0.2, 0.33, 0.5};
  const auto schedule = makeTaxSchedule(options);
  std::vector<IncomeRow> rows;
  std::map<double, int> taking;
  for (int k = 0; k < 300; ++k) {
    const double n = std::exp(0.6 * normalQuantile((k + 0.5) / 300.0));
    const ScheduleChoice choice = schedule->choose(n, *preferences, 0.0);
    ASSERT_TRUE(choice.feasible) << n;
    rows.push_back({choice.income, 1.0, k + 2});
    ++taking[choice.income];
  }
  ASSERT_GT(taking[0.6], 10) << "some skills take the top bundle";
  const IncomeCalibration result = calibrateIncomes(rows, *schedule, *preferences, 0.005);
  ASSERT_TRUE(result.calibrated()) << result.failure;
  EXPECT_EQ(result.counts.atKinks, 300);
  for (std::size_t k = 0; k < result.sample.skills.size(); ++k) {
    const double n = result.sample.skills[k];
    const double income = schedule->choose(n, *preferences, 0.0).income;
    EXPECT_GT(taking[income], 0) << "skill " << n << " takes a bundle no row took";
  }
  double topWeight = 0.0;
  for (std::size_t k = 0; k < result.sample.skills.size(); ++k) {
    if (schedule->choose(result.sample.skills[k], *preferences, 0.0).income == 0.6) {
      topWeight += result.sample.weights[k];
    }
  }
  EXPECT_EQ(topWeight, taking[0.6]) << "the top bundle's rows keep their weight";
}

}  // namespace
}  // namespace optimal_tax

namespace optimal_tax {
namespace {

TEST(IncomeCalibration, InTheUnitsOfItsScaleAnEconomyCalibratesToTheSameSkillsDivided) {
  // Incomes in dollars under brackets in dollars; the economy in units of
  // its money scale S (a power of two) reads them back as the same skills
  // divided by S, the schedule and the incomes scaled alike.
  Economy dollars;
  dollars.skills.incomeFile = "incomes.csv";
  dollars.skills.calibrateUnder = "in-force.toml";
  dollars.skills.types = 0;
  dollars.skills.calibrationSchedule =
      testing::brackets({0.0, 11750.0, 13850.0, 24850.0}, {-0.15, 0.0, 0.1, 0.12}, 0.0);
  dollars.preferences.minConsumption = 100.0;
  for (int k = 1; k <= 60; ++k) {
    dollars.skills.incomeSample.incomes.push_back(2000.0 * std::pow(1.07, k));
    dollars.skills.incomeSample.weights.push_back(1.0);
    dollars.skills.incomeSample.lines.push_back(k + 1);
  }
  ASSERT_EQ(calibrateEconomySkills(dollars), "");
  const double scale = moneyScaleOf(dollars);
  EXPECT_EQ(scale, std::ldexp(1.0, static_cast<int>(std::lround(std::log2(medianSkill(dollars))))));
  EXPECT_GT(scale, 1000.0);
  Economy model = inModelUnits(dollars, scale);
  ASSERT_EQ(calibrateEconomySkills(model), "");
  ASSERT_EQ(model.skills.sample.skills.size(), dollars.skills.sample.skills.size());
  for (std::size_t k = 0; k < model.skills.sample.skills.size(); ++k) {
    EXPECT_NEAR(model.skills.sample.skills[k] * scale / dollars.skills.sample.skills[k], 1.0, 1e-12)
        << "row " << k;
  }
}

}  // namespace
}  // namespace optimal_tax
