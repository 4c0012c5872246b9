// Each type's choice under a schedule against brute force: a grid of a
// million incomes over everything the worker can earn, for every form of
// schedule (phase-ins, falling rates, a cliff above a rate of 1, a power
// schedule regressive and progressive, a menu) and every form of
// preferences. The choice must be at least as good as every income of the
// grid, and the grid's best must lie beside it unless it is as good.
#include "schedule/tax_schedule.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "model/model.hpp"
#include "model/preferences.hpp"
#include "model/schedule_rates.hpp"
#include "schedule/schedule_outcome.hpp"
#include "support/schedule_options.hpp"

namespace optimal_tax {
namespace {

using testing::brackets;

ScheduleOptions points(std::vector<double> incomes, std::vector<double> taxes) {
  ScheduleOptions s;
  s.form = ScheduleForm::Points;
  s.incomes = std::move(incomes);
  s.taxes = std::move(taxes);
  return s;
}

ScheduleOptions power(double level, double progressivity, double grant) {
  ScheduleOptions s;
  s.form = ScheduleForm::Power;
  s.level = level;
  s.progressivity = progressivity;
  s.grant = grant;
  return s;
}

ScheduleOptions menu(std::vector<double> incomes, std::vector<double> consumptions) {
  ScheduleOptions s;
  s.form = ScheduleForm::Menu;
  s.incomes = std::move(incomes);
  s.consumptions = std::move(consumptions);
  return s;
}

struct NamedSchedule {
  const char* name;
  ScheduleOptions options;
};

const NamedSchedule kSchedules[] = {
    {"three brackets over a phase-in", brackets({0.0, 0.3, 0.8, 2.0}, {-0.2, 0.3, 0.5, 0.4}, 0.1)},
    {"a benefit cliff above a rate of 1",
     brackets({0.0, 0.5, 0.55, 1.5}, {0.1, 1.5, 0.3, 0.45}, 0.15)},
    {"falling rates", brackets({0.0, 0.6, 1.2}, {0.6, 0.35, 0.1}, 0.2)},
    {"points", points({0.0, 0.4, 1.0, 3.0}, {-0.15, -0.05, 0.2, 1.0})},
    {"a progressive power schedule", power(0.9, 0.15, 0.05)},
    {"a regressive power schedule", power(0.8, -0.3, 0.1)},
    {"a menu", menu({0.0, 0.3, 0.35, 0.9, 1.6, 2.5}, {0.2, 0.4, 0.41, 0.8, 1.2, 1.9})},
};

PreferenceOptions preferencesOf(PreferenceForm form) {
  PreferenceOptions options;
  options.form = form;
  if (form != PreferenceForm::LogLeisure) {
    options.consumptionCurvature = form == PreferenceForm::Isoelastic ? 2.0 : 0.5;
    options.labourElasticity = 0.5;
    options.labourWeight = 1.5;
    options.maxHours = 1.5;
  }
  return options;
}

TEST(TaxSchedule, EveryChoiceIsAtLeastAsGoodAsAMillionIncomes) {
  constexpr int kGrid = 1000000;
  for (const PreferenceForm form :
       {PreferenceForm::LogLeisure, PreferenceForm::Isoelastic, PreferenceForm::NoIncomeEffect}) {
    const auto preferences = makePreferences(preferencesOf(form));
    for (const NamedSchedule& named : kSchedules) {
      const auto schedule = makeTaxSchedule(named.options);
      for (const double skill : {0.4, 1.1, 3.0}) {
        const std::string what = std::string(named.name) + ", form " +
                                 std::to_string(static_cast<int>(form)) + ", skill " +
                                 std::to_string(skill);
        const ScheduleChoice choice = schedule->choose(skill, *preferences, 0.0);
        ASSERT_TRUE(choice.feasible) << what;
        EXPECT_EQ(choice.utility,
                  bundleUtility(choice.consumption, choice.income, skill, *preferences))
            << what;
        const double most = incomeWithinHours(preferences->maxHours, skill, preferences->maxHours);
        double bestUtility = kInfeasible;
        double bestIncome = 0.0;
        for (int k = 0; k <= kGrid; ++k) {
          const double z = most * k / kGrid;
          const std::optional<double> tax = schedule->taxAt(z);
          if (!tax && named.options.form != ScheduleForm::Menu) {
            ADD_FAILURE() << what << ": no tax at " << z;
          }
          const double u = tax ? bundleUtility(z - *tax, z, skill, *preferences) : kInfeasible;
          if (u > bestUtility) {
            bestUtility = u;
            bestIncome = z;
          }
        }
        if (named.options.form == ScheduleForm::Menu) {
          for (std::size_t k = 0; k < named.options.incomes.size(); ++k) {
            const double u = bundleUtility(named.options.consumptions[k], named.options.incomes[k],
                                           skill, *preferences);
            if (u > bestUtility) {
              bestUtility = u;
              bestIncome = named.options.incomes[k];
            }
          }
        }
        EXPECT_GE(choice.utility, bestUtility - 1e-12 * std::fabs(bestUtility)) << what;
        // The grid's best lies within a few of its steps of the choice,
        // unless it is as good (two peaks of equal height).
        EXPECT_TRUE(std::fabs(bestIncome - choice.income) <= 3.0 * most / kGrid ||
                    std::fabs(bestUtility - choice.utility) <= 1e-9)
            << what << ": chose " << choice.income << ", the grid " << bestIncome;
      }
    }
  }
}

// Every type's choice at once (divide and conquer over the pieces, where a
// form has it) is, bit for bit, every type's choice made alone: over the
// catalogue's schedules, random brackets of rising, falling and negative
// rates with cliffs above 1, and 2,000 skills, with and without least
// incomes (the participation margin's least hours).
TEST(TaxSchedule, EveryTypesChoiceAtOnceIsEachTypesChoiceAlone) {
  std::vector<ScheduleOptions> schedules;
  for (const NamedSchedule& named : kSchedules) {
    schedules.push_back(named.options);
  }
  std::mt19937 random(46);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int trial = 0; trial < 40; ++trial) {
    const int pieces = 1 + trial % 12;
    std::vector<double> thresholds = {0.0};
    std::vector<double> rates = {-0.3 + 0.9 * unit(random)};
    for (int k = 1; k < pieces; ++k) {
      thresholds.push_back(thresholds.back() + 0.02 + 0.5 * unit(random));
      rates.push_back(unit(random) < 0.1 ? 1.0 + unit(random) : -0.3 + 0.9 * unit(random));
    }
    schedules.push_back(brackets(thresholds, rates, 0.05 + 0.3 * unit(random)));
  }
  constexpr int kTypes = 2000;
  SkillTable n(kTypes + 1, 0.0);
  for (TypeIndex i = 1; i <= kTypes; ++i) {
    n[static_cast<std::size_t>(i)] = std::exp(-2.0 + 4.5 * (i - 0.5) / kTypes);
  }
  int atKinks = 0;
  for (const PreferenceForm form :
       {PreferenceForm::LogLeisure, PreferenceForm::Isoelastic, PreferenceForm::NoIncomeEffect}) {
    const auto preferences = makePreferences(preferencesOf(form));
    for (std::size_t s = 0; s < schedules.size(); ++s) {
      const auto schedule = makeTaxSchedule(schedules[s]);
      for (const double leastHours : {0.0, 0.2}) {
        PerType least = perType(kTypes);
        for (TypeIndex i = 1; i <= kTypes; ++i) {
          least[i] = leastHours * n[static_cast<std::size_t>(i)];
        }
        const std::vector<ScheduleChoice> all = schedule->chooseEach(n, *preferences, least);
        for (TypeIndex i = 1; i <= kTypes; ++i) {
          const ScheduleChoice alone =
              schedule->choose(n[static_cast<std::size_t>(i)], *preferences, least[i]);
          const ScheduleChoice& together = all[static_cast<std::size_t>(i)];
          ASSERT_EQ(together.feasible, alone.feasible) << s << " " << i;
          ASSERT_EQ(together.income, alone.income) << "schedule " << s << " type " << i;
          ASSERT_EQ(together.consumption, alone.consumption) << s << " " << i;
          ASSERT_EQ(together.utility, alone.utility) << s << " " << i;
          ASSERT_EQ(together.kink, alone.kink) << s << " " << i;
          atKinks += alone.kink >= 0 ? 1 : 0;
        }
      }
    }
  }
  EXPECT_GT(atKinks, 1000);  // the cases bunch types at kinks
}

TEST(TaxSchedule, ATypeAtAKinkIsSaidToBunchThere) {
  // A rate rising from 0.1 to 0.8 at income 0.5: a worker whose best income
  // on the lower rate lies above 0.5 and on the higher below it stays at
  // the kink.
  const auto preferences = makePreferences(PreferenceOptions{});
  const auto schedule = makeTaxSchedule(brackets({0.0, 0.5}, {0.1, 0.8}, 0.05));
  ASSERT_EQ(schedule->kinks(), std::vector<double>{0.5});
  // On the lower line the worker of skill 1.2 earns about 0.55; on the upper
  // about 0.2 (log-leisure: l = (w - g) / 2w).
  const ScheduleChoice choice = schedule->choose(1.2, *preferences, 0.0);
  EXPECT_EQ(choice.income, 0.5);
  EXPECT_EQ(choice.kink, 0);
  // A low skill works on the first bracket, below the kink.
  EXPECT_EQ(schedule->choose(0.5, *preferences, 0.0).kink, -1);
}

// What a schedule's evaluation says of a type, pinned where a slip would
// pass unseen: a type bunched at a kink faces its own wedge 1 - MRS, which
// lies between the rates on either side (not the rate to the right); taxes
// at collinear points make one line, with no kink between them; and where
// consumption reaches the floor only inside a piece, the choice there is
// the first income at the floor, not the piece's start.
TEST(ScheduleOutcome, AKinksWedgeCollinearPointsAndTheFloorInsideAPiece) {
  const auto model = Model(Economy::builtIn());
  const Preferences& preferences = *model.preferences;
  ScheduleOptions rising = brackets({0.0, 0.5}, {0.1, 0.8}, 0.05);
  const ScheduleOutcome atKink = evaluateSchedule(rising, SkillTable{0.0, 1.2}, model, 0.0);
  ASSERT_TRUE(atKink.evaluated()) << atKink.failure;
  ASSERT_EQ(atKink.kink[1], 0);
  const double wedge =
      *marginalWedge(atKink.allocation.c[1], atKink.allocation.z[1], 1.2, preferences);
  EXPECT_EQ(*atKink.marginalRate[1], wedge);
  EXPECT_GT(wedge, 0.1 + 1e-3);
  EXPECT_LT(wedge, 0.8 - 1e-3);

  const auto collinear = makeTaxSchedule(points({0.0, 0.5, 1.0, 2.0}, {-0.125, 0.0, 0.125, 0.375}));
  EXPECT_TRUE(collinear->kinks().empty());
  const auto line = makeTaxSchedule(brackets({0.0}, {0.25}, 0.125));
  for (const double skill : {0.4, 0.9, 1.7, 3.0}) {
    const ScheduleChoice a = collinear->choose(skill, preferences, 0.0);
    const ScheduleChoice b = line->choose(skill, preferences, 0.0);
    EXPECT_EQ(a.kink, -1) << skill;
    EXPECT_NEAR(a.income, b.income, 1e-12) << skill;
  }

  // A grant of 0.005 and a phase-in: consumption 0.005 + 1.5 z reaches the
  // floor of 0.01 at z = 0.005 / 1.5, inside the first piece. A skill of
  // 0.004 would earn 0.0003 on the line (hours 1/2 - g / (2 * 1.5 n)),
  // below it: it must earn what reaches the floor.
  const auto floorInside = makeTaxSchedule(brackets({0.0, 1.0}, {-0.5, 0.3}, 0.005));
  const ScheduleChoice least = floorInside->choose(0.004, preferences, 0.0);
  ASSERT_TRUE(least.feasible);
  EXPECT_NEAR(least.consumption, preferences.minConsumption, 1e-15);
  EXPECT_NEAR(least.income, 0.005 / 1.5, 1e-15);
  EXPECT_GT(least.income, 0.0);
}

TEST(TaxSchedule, TheMenuBreaksATieTowardsTheHigherIncome) {
  // Two bundles a worker of skill 1 likes the same (log-leisure, beta = 1):
  // ln c + ln(1 - z) equal at (0.2, 0.5) and (0.3, 0.5 * 0.8 / 0.7)...
  const auto preferences = makePreferences(PreferenceOptions{});
  const double lowC = 0.5;
  const double highZ = 0.3;
  const double highC = lowC * (1.0 - 0.1) / (1.0 - highZ);  // same utility as (0.1, 0.5)
  const auto schedule = makeTaxSchedule(menu({0.1, highZ}, {lowC, highC}));
  const ScheduleChoice choice = schedule->choose(1.0, *preferences, 0.0);
  EXPECT_EQ(choice.income, highZ);
  // Raise the lower bundle by more than the tolerance: it wins.
  const auto better = makeTaxSchedule(menu({0.1, highZ}, {lowC * (1.0 + 1e-7), highC}));
  EXPECT_EQ(better->choose(1.0, *preferences, 0.0).income, 0.1);
}

TEST(ScheduleOutcome, BalancingFindsTheGrantThatRaisesTheRequirement) {
  const auto model = Model(Economy::builtIn());
  SkillTable n = {0.0, 0.5, 0.8, 1.2, 2.0, 3.5};
  ScheduleOptions schedule = brackets({0.0, 0.4, 1.0}, {-0.1, 0.35, 0.5}, 0.0);
  schedule.balance = ScheduleBalance::Grant;
  for (const double required : {0.0, 0.3, -0.2}) {
    const ScheduleOutcome outcome = evaluateSchedule(schedule, n, model, required);
    ASSERT_TRUE(outcome.evaluated()) << required << ": " << outcome.failure;
    double revenue = 0.0;
    for (TypeIndex i = 1; i <= 5; ++i) {
      revenue += outcome.allocation.z[i] - outcome.allocation.c[i];
    }
    EXPECT_NEAR(revenue, required, 1e-12) << required;
    EXPECT_EQ(outcome.grant, schedule.grant + outcome.grantAdded);
    // Closed to the last place: the revenue less the requirement changes
    // sign between the grant and one of the doubles beside it, and the
    // grant's lies nearer zero.
    const auto gapAt = [&](double grant) {
      ScheduleOptions at = schedule;
      at.grant = grant;
      at.balance = ScheduleBalance::AsGiven;
      const ScheduleOutcome o = evaluateSchedule(at, n, model, required);
      double r = 0.0;
      for (TypeIndex i = 1; i <= 5; ++i) {
        r += o.allocation.z[i] - o.allocation.c[i];
      }
      return r - required;
    };
    const double gap = gapAt(outcome.grant);
    const double below = gapAt(std::nextafter(outcome.grant, -1.0));
    const double above = gapAt(std::nextafter(outcome.grant, 2.0));
    EXPECT_TRUE((below > 0.0) != (gap > 0.0) || (above > 0.0) != (gap > 0.0) || gap == 0.0)
        << required << ": " << below << " " << gap << " " << above;
    EXPECT_LE(std::fabs(gap), std::max(std::fabs(below), std::fabs(above))) << required;
  }
  // As given, the schedule raises what it raises, whatever the requirement.
  schedule.balance = ScheduleBalance::AsGiven;
  EXPECT_EQ(evaluateSchedule(schedule, n, model, 0.3).grantAdded, 0.0);
}

TEST(ScheduleOutcome, TheBalancedGrantDoesNotDependOnTheGrantGiven) {
  // The grant given is where the search starts, nothing more: from a small
  // one or one of 3e7 or 1e9 the same grant balances the budget, to the bit.
  // (Searched as an amount added to 3e7, it could not come nearer the
  // requirement than the 4e-9 steps such a sum keeps.)
  const auto model = Model(Economy::builtIn());
  SkillTable n = {0.0, 0.5, 0.8, 1.2, 2.0, 3.5};
  ScheduleOptions schedule = brackets({0.0, 0.4}, {0.2, 0.3}, 0.05);
  schedule.balance = ScheduleBalance::Grant;
  const ScheduleOutcome small = evaluateSchedule(schedule, n, model, 0.0);
  ASSERT_TRUE(small.evaluated()) << small.failure;
  for (const double given : {1e7, 3e7, 1e9, -3e7}) {
    schedule.grant = given;
    const ScheduleOutcome outcome = evaluateSchedule(schedule, n, model, 0.0);
    ASSERT_TRUE(outcome.evaluated()) << given << ": " << outcome.failure;
    EXPECT_EQ(outcome.grant, small.grant) << given;
    EXPECT_EQ(outcome.allocation, small.allocation) << given;
    EXPECT_NEAR(outcome.grantAdded, small.grant - given, 1e-6 * std::fabs(given)) << given;
  }
}

TEST(ScheduleOutcome, ARequirementNoGrantMeetsIsSaidNotEvaluated) {
  // A rate of 1 above zero income: every type keeps only the grant, and a
  // grant small enough to raise 3 per type leaves consumption below the
  // floor. Bisection finds where the types stop having a choice; that is
  // no balance.
  const auto model = Model(Economy::builtIn());
  ScheduleOptions schedule = brackets({0.0}, {1.0}, 0.1);
  schedule.balance = ScheduleBalance::Grant;
  const ScheduleOutcome outcome = evaluateSchedule(schedule, SkillTable{0.0, 1.0, 2.0}, model, 6.0);
  EXPECT_EQ(outcome.status, ScheduleOutcomeStatus::NoBalancingGrant);
  EXPECT_NE(outcome.failure.find("no grant"), std::string::npos) << outcome.failure;
}

TEST(ScheduleOutcome, ATypeThatCannotReachTheFloorIsSaidToBe) {
  // A tax of 0.5 at zero income and a rate of 1 above: no income gives any
  // consumption.
  const auto model = Model(Economy::builtIn());
  const ScheduleOutcome outcome =
      evaluateSchedule(brackets({0.0}, {1.0}, -0.5), SkillTable{0.0, 1.0, 2.0}, model, 0.0);
  EXPECT_EQ(outcome.status, ScheduleOutcomeStatus::NoFeasibleChoice);
  EXPECT_NE(outcome.failure.find("type 1"), std::string::npos) << outcome.failure;
}

}  // namespace
}  // namespace optimal_tax
