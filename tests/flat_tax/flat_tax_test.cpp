#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "files/result_file.hpp"
#include "flat_tax/flat_tax_choice.hpp"
#include "flat_tax/grant.hpp"
#include "flat_tax/linear_tax_search.hpp"
#include "flat_tax/starting_allocation.hpp"
#include "model/log_leisure_preferences.hpp"
#include "model/preferences.hpp"
#include "skills/skill_levels.hpp"
#include "support/built_in_run.hpp"

namespace optimal_tax {
namespace {

using testing::builtInRun;

TEST(FlatTaxChoice, AWorkerWhoseGrantCoversHerWageDoesNotWork) {
  // q = (1 - 0.5) * 0.2 = 0.1 <= g = 0.3: no hours, no income, consumption g.
  const LinearBudgetChoice idle = logLeisureChoice(0.5, 0.3, 0.2, 1.0);
  EXPECT_EQ(idle.hours, 0.0);
  EXPECT_EQ(idle.income, 0.0);
  EXPECT_EQ(idle.consumption, 0.3);
  // q = 0.5 * 2 = 1, g = 0.5: l = 0.5 / 2 = 0.25, z = 0.5, c = 0.25 + 0.5.
  const LinearBudgetChoice worker = logLeisureChoice(0.5, 0.5, 2.0, 1.0);
  EXPECT_EQ(worker.hours, 0.25);
  EXPECT_EQ(worker.income, 0.5);
  EXPECT_EQ(worker.consumption, 0.75);
}

TEST(LinearTaxSearch, ChoosesTwentyPercentWithAGrantJustUnderPointOne) {
  const ModelRun& run = builtInRun();
  EXPECT_EQ(run.flatTax.rate, 20 * 0.01);
  EXPECT_GT(run.flatTax.grant, 0.09);
  EXPECT_LT(run.flatTax.grant, 0.1);
  // The grant search stopped on |R| < 0.1 one secant step earlier; the step
  // only brings the budget closer to balance.
  const LinearBudgetChoices choices =
      choicesUnderFlatTax(run.n, run.flatTax.rate, run.flatTax.grant, *run.model.preferences);
  EXPECT_LT(std::fabs(netRevenue(choices)), 0.1);
  EXPECT_EQ(run.flatTax.welfare, flatTaxWelfare(choices, run.model));
  EXPECT_EQ(run.flatTaxResult.status, FlatTaxStatus::Chosen);
  // The welfare peaks at the chosen rate among all 31.
  for (const FlatRateRow& row : run.flatRates) {
    if (row.rate != run.flatTax.rate) {
      EXPECT_LT(row.welfare, run.flatTax.welfare) << "rate " << row.rate;
    }
  }
}

TEST(LinearTaxSearch, EveryGrantSearchEndsAfterItsSecondIteration) {
  for (const FlatRateRow& row : builtInRun().flatRates) {
    EXPECT_EQ(row.grantIterations, 2) << "rate " << row.rate;
    EXPECT_EQ(row.grantStatus, SolveStatus::Converged) << "rate " << row.rate;
    EXPECT_TRUE(row.feasible) << "rate " << row.rate;
  }
}

TEST(LinearTaxSearch, RatesRunFromTenToFortyPercentInOrder) {
  const FlatRateTable& rows = builtInRun().flatRates;
  ASSERT_EQ(rows.size(), 31u);
  EXPECT_EQ(rows.front().rate, 0.1);
  EXPECT_EQ(rows.back().rate, 40 * 0.01);
  for (std::size_t k = 1; k < rows.size(); ++k) {
    EXPECT_EQ(rows[k].rate, static_cast<double>(10 + k) * 0.01) << "k = " << k;
  }
}

// Rows of a grid with the given welfare; NaN marks a rate that is not feasible.
FlatRateTable welfareFixture(std::initializer_list<double> welfare) {
  FlatRateTable rows;
  for (double w : welfare) {
    const double rate = static_cast<double>(rows.size() + 10) * 0.01;
    rows.push_back(FlatRateRow{rate, 0.05, std::isnan(w) ? 0.0 : w, 2, SolveStatus::Converged,
                               !std::isnan(w)});
  }
  return rows;
}

TEST(ChooseFlatRate, KeepsTheFirstOfEqualBestsAmongFeasibleRates) {
  const double infeasible = std::nan("");
  struct Case {
    const char* why;
    FlatRateTable rows;
    int expected;
  };
  const Case cases[] = {
      {"a tie between rates 3 and 5 keeps the lower",
       welfareFixture({-60, -55, -52, -50, -51, -50}), 3},
      {"a strict maximum wins", welfareFixture({-60, -55, -49.5, -50}), 2},
      {"welfare far below -999 is an ordinary value", welfareFixture({-1500, -1200, -3000}), 1},
      {"an infeasible rate is never chosen",
       welfareFixture({infeasible, infeasible, -80, infeasible}), 2},
      {"no feasible rate: none is chosen", welfareFixture({infeasible, infeasible}), -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chooseFlatRate(c.rows), c.expected) << c.why;
  }
}

TEST(LinearTaxSearch, ARuinousEconomyHasNoFeasibleRate) {
  // Skills so small that nobody can earn a living: the grant that balances
  // the budget leaves everybody below the consumption floor at every rate.
  const Economy economy = Economy::builtIn();
  SkillTable n = perType(economy.typeCount());
  std::fill(n.begin() + 1, n.end(), 1e-10);
  FlatRateTable rows(static_cast<std::size_t>(economy.rateCount()));
  const FlatTaxResult result = searchLinearTax(n, economy, Model(economy), rows);
  EXPECT_EQ(result.status, FlatTaxStatus::NoFeasibleRate);
  EXPECT_EQ(result.row, -1);
  for (const FlatRateRow& row : rows) {
    EXPECT_FALSE(row.feasible) << "rate " << row.rate;
  }
}

TEST(LinearTaxSearch, ManyTypesSumToWelfareFarBelowMinus999AndStillChoose) {
  // A thousand types: every rate's welfare sum lies far below -999, which must
  // not be read as "impossible".
  Economy economy;
  economy.skills.types = 1000;
  SkillTable n = perType(1000);
  CdfTable cdf;
  ASSERT_EQ(skillLevels(economy, n, cdf).status, SolveStatus::Converged);
  FlatRateTable rows(static_cast<std::size_t>(economy.rateCount()));
  const FlatTaxResult result = searchLinearTax(n, economy, Model(economy), rows);
  EXPECT_EQ(result.status, FlatTaxStatus::Chosen);
  EXPECT_LT(result.tax.welfare, -999.0);
  EXPECT_EQ(result.tax.rate, 20 * 0.01) << "the same rate as with 100 types";
}

TEST(LinearTaxSearch, ItsRowsAreTheSameBitsOnAnyNumberOfThreads) {
  // Log-leisure and a smooth form, enough types and rates that threads
  // sharing any scratch would clash.
  for (const PreferenceForm form : {PreferenceForm::LogLeisure, PreferenceForm::Isoelastic}) {
    Economy economy;
    economy.skills.types = 2000;
    economy.skills.quantiles = SkillQuantiles::Exact;
    economy.preferences.form = form;
    SkillTable n = perType(economy.skills.types);
    CdfTable cdf;
    ASSERT_EQ(skillLevels(economy, n, cdf).status, SolveStatus::Converged);
    const Model model(economy);
    const auto rowsOn = [&](int threads) {
      FlatRateTable rows(static_cast<std::size_t>(economy.rateCount()));
      evaluateFlatRates(n, economy, model, rows, threads);
      return rows;
    };
    const FlatRateTable alone = rowsOn(1);
    for (const int threads : {2, 3, 8}) {
      const FlatRateTable shared = rowsOn(threads);
      ASSERT_EQ(shared.size(), alone.size());
      for (std::size_t k = 0; k < alone.size(); ++k) {
        const std::string at = std::to_string(threads) + " threads, row " + std::to_string(k);
        EXPECT_EQ(shared[k].rate, alone[k].rate) << at;
        EXPECT_EQ(shared[k].grant, alone[k].grant) << at;
        EXPECT_EQ(shared[k].welfare, alone[k].welfare) << at;
        EXPECT_EQ(shared[k].feasible, alone[k].feasible) << at;
        EXPECT_EQ(shared[k].grantIterations, alone[k].grantIterations) << at;
      }
    }
  }
}

TEST(LinearTaxSearch, ABestRateOnTheEdgeOfTheGridIsFlagged) {
  struct Case {
    const char* why;
    double from;
    double to;
    int expectedRow;
    FlatTaxStatus expected;
  };
  const Case cases[] = {
      {"grid ends below the best rate", 0.05, 0.15, 10, FlatTaxStatus::OnEdgeOfGrid},
      {"grid starts above the best rate", 0.30, 0.40, 0, FlatTaxStatus::OnEdgeOfGrid},
      {"best rate inside the grid", 0.15, 0.25, 5, FlatTaxStatus::Chosen},
      {"a grid of one rate has no edge to warn of", 0.3, 0.3, 0, FlatTaxStatus::Chosen},
  };
  const ModelRun& run = builtInRun();
  for (const Case& c : cases) {
    Economy economy;
    economy.flatTax.rateFrom = c.from;
    economy.flatTax.rateTo = c.to;
    FlatRateTable rows(static_cast<std::size_t>(economy.rateCount()));
    const FlatTaxResult result = searchLinearTax(run.n, economy, Model(economy), rows);
    EXPECT_EQ(result.row, c.expectedRow) << c.why;
    EXPECT_EQ(result.status, c.expected) << c.why;
  }
}

TEST(SolveGrant, BalancesTheBudgetAtTheRequiredRevenue) {
  const ModelRun& run = builtInRun();
  struct Case {
    const char* why;
    double rate;
    double required;
  };
  const Case cases[] = {
      {"a balanced budget", 0.2, 0.0},
      {"a revenue requirement", 0.2, 10.0},
      {"a requirement above what the rate raises: a negative grant, a poll tax", 0.1, 30.0},
  };
  const Preferences& preferences = *run.model.preferences;
  for (const Case& c : cases) {
    const GrantResult found = solveGrant(run.n, c.rate, preferences, c.required);
    ASSERT_NE(found.status, SolveStatus::Failed) << c.why;
    EXPECT_NEAR(netRevenue(choicesUnderFlatTax(run.n, c.rate, found.grant, preferences)),
                c.required, 1e-6)
        << c.why;
  }
  EXPECT_LT(solveGrant(run.n, 0.1, preferences, 30.0).grant, 0.0);
}

TEST(SolveGrant, SaysSoWhenNoGrantMeetsTheRequirement) {
  // The secant step turns into NaN, bisection finds no bracket: Failed, never
  // a NaN grant passed on as an answer.
  const GrantResult none = solveGrant(builtInRun().n, 0.2, *builtInRun().model.preferences,
                                      std::numeric_limits<double>::infinity());
  EXPECT_EQ(none.status, SolveStatus::Failed);
}

TEST(StartingAllocation, IsFeasibleWithEveryTypeWorkingLessThanHalfTime) {
  const ModelRun& run = builtInRun();
  const double grant = run.flatTax.grant;
  const Preferences& preferences = *run.model.preferences;
  for (TypeIndex i = 1; i <= run.economy.typeCount(); ++i) {
    const double hours = run.start.z[i] / run.n[i];
    EXPECT_GT(hours, 0.0) << "type " << i;
    EXPECT_LT(hours, 0.49) << "type " << i;
    EXPECT_GE(run.start.c[i], grant) << "type " << i;
    EXPECT_NE(bundleUtility(run.start.c[i], run.start.z[i], run.n[i], preferences), kInfeasible);
    // Consumption is the grant plus the untaxed share of income.
    EXPECT_NEAR(run.start.c[i] - grant, (1.0 - run.flatTax.rate) * run.start.z[i], 1e-15);
  }
}

TEST(StartingAllocation, WrittenAsItStandsShowsTheFlatRateOnEveryRow) {
  const std::string text = resultFileText(builtInRun().start, 93);
  std::size_t rows = 0;
  for (std::size_t at = text.find("\r\n", text.find("\r\n") + 2) + 2; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    const std::string row = text.substr(at, end - at);
    EXPECT_EQ(row.substr(row.find(',') + 1), "0.200000") << row;
    ++rows;
    at = end + 2;
  }
  EXPECT_EQ(rows, 93u);
}

}  // namespace
}  // namespace optimal_tax

namespace optimal_tax {
namespace {

// Preferences of the smooth forms, with room for many hours.
std::shared_ptr<const Preferences> smoothForm(PreferenceForm form, double curvature,
                                              double elasticity) {
  PreferenceOptions options;
  options.form = form;
  options.maxHours = 5.0;
  options.consumptionCurvature = curvature;
  options.labourElasticity = elasticity;
  return makePreferences(options);
}

TEST(SmoothFlatTaxChoice, MeetsTheFirstOrderConditionOrACorner) {
  // On the budget c = q l + g, z = n l, the marginal gain of work is
  // u_c q + u_z n: zero inside the hours allowed, and at a corner pointing
  // beyond it. Each form and shape, at rates, grants and skills that put
  // workers inside, at max_hours and at the consumption floor.
  struct Case {
    double curvature;
    double elasticity;
    double rate;
    double grant;
    double skill;
  };
  const Case cases[] = {
      {1.0, 0.5, 0.25, 0.1, 1.0},
      {2.0, 0.3, 0.4, 0.3, 0.6},
      {0.0, 1.0, 0.1, 0.05, 1.5},
      {0.0, 2.0, 0.0, 0.0, 3.0},
      {1.0, 0.5, 0.3, -0.05, 0.8},
      {0.5, 5.0, 0.2, 0.0, 4.0},
      {0.0, 0.5, 0.5, -0.2, 0.1},
      {1.0, 0.5, 0.1, 0.0, 40.0},
      // Steeply curved consumption and hours that hardly answer (1/e = 20),
      // from a low skill to one far up a Pareto tail, and a negative grant.
      {10.0, 0.05, 0.3, 0.2, 0.5},
      {10.0, 0.05, 0.1, 0.0, 50.0},
      {10.0, 0.05, 0.4, -0.05, 2.0},
      {10.0, 0.05, 0.2, 0.01, 1e4},
  };
  for (const PreferenceForm form : {PreferenceForm::Isoelastic, PreferenceForm::NoIncomeEffect}) {
    for (const Case& c : cases) {
      const auto p = smoothForm(form, c.curvature, c.elasticity);
      const LinearBudgetChoice choice = p->chooseOnLinearBudget(c.rate, c.grant, c.skill);
      const std::string label = std::to_string(static_cast<int>(form)) + " " +
                                std::to_string(c.curvature) + " " + std::to_string(c.skill);
      const double q = (1.0 - c.rate) * c.skill;
      EXPECT_NEAR(choice.consumption, q * choice.hours + c.grant, 1e-14) << label;
      EXPECT_NEAR(choice.income, c.skill * choice.hours, 1e-14) << label;
      UtilityTerms u{};
      ASSERT_TRUE(p->utilityTerms(choice.consumption, choice.income, c.skill, u)) << label;
      const double gain = u.dc * q + u.dz * c.skill;
      if (choice.hours >= p->maxHours) {
        EXPECT_GE(gain, 0.0) << "at the most hours, more would still pay: " << label;
      } else if (choice.consumption <= p->minConsumption + 1e-12) {
        EXPECT_LE(gain, 0.0) << "at the consumption floor, less would pay: " << label;
      } else {
        EXPECT_NEAR(gain, 0.0, 1e-10) << label;
      }
      // And no nearby hours do better.
      for (const double dl : {-1e-4, 1e-4}) {
        const double other = choice.hours + dl;
        if (other < 0.0 || other > p->maxHours || q * other + c.grant < p->minConsumption) {
          continue;
        }
        EXPECT_LE(p->utility(q * other + c.grant, other),
                  p->utility(choice.consumption, choice.hours) + 1e-15)
            << label;
      }
    }
  }
}

TEST(SmoothFlatTaxChoice, InteriorHoursAreTheRootToRounding) {
  // The first-order condition in log hours, h(x) = ln q - gamma ln(g + q e^x)
  // - ln w - x / e, falls with x; its root bisected to the last double with
  // long double arithmetic is the reference. Grants large and small against
  // earnings (either straight line nearer the root), none, and negative.
  struct Case {
    double curvature;
    double elasticity;
    double rate;
    double grant;
    double skill;
  };
  const Case cases[] = {
      {10.0, 0.05, 0.3, 0.2, 0.5},   {10.0, 0.05, 0.3, 5.0, 0.5},  {10.0, 0.05, 0.1, 0.0, 50.0},
      {10.0, 0.05, 0.4, -0.05, 2.0}, {10.0, 0.05, 0.2, 0.01, 1e4}, {1.0, 0.5, 0.25, 0.1, 1.0},
      {2.0, 0.3, 0.4, 0.3, 0.6},     {0.0, 1.0, 0.1, 0.05, 1.5},   {0.5, 5.0, 0.2, 0.0, 4.0},
      {3.0, 0.2, 0.6, 1e-6, 0.7},
  };
  for (const Case& c : cases) {
    const auto p = smoothForm(PreferenceForm::Isoelastic, c.curvature, c.elasticity);
    const LinearBudgetChoice choice = p->chooseOnLinearBudget(c.rate, c.grant, c.skill);
    const std::string label =
        std::to_string(c.curvature) + " " + std::to_string(c.grant) + " " + std::to_string(c.skill);
    ASSERT_GT(choice.hours, 0.0) << label;
    ASSERT_LT(choice.hours, p->maxHours) << label;
    const long double q = (1.0L - c.rate) * c.skill;
    auto h = [&](long double x) {
      return std::log(q) - c.curvature * std::log(c.grant + q * std::exp(x)) - x / c.elasticity;
    };
    long double lo = std::log(static_cast<long double>(choice.hours)) - 1.0L;
    long double hi = std::log(static_cast<long double>(p->maxHours));
    while (!(h(lo) > 0.0L)) {
      lo -= 1.0L;
    }
    for (int k = 0; k < 200; ++k) {
      const long double middle = 0.5L * (lo + hi);
      (h(middle) > 0.0L ? lo : hi) = middle;
    }
    const double reference = static_cast<double>(std::exp(0.5L * (lo + hi)));
    EXPECT_NEAR(choice.hours, reference, 8.0 * std::numeric_limits<double>::epsilon() * reference)
        << label;
  }
}

TEST(SmoothFlatTaxChoice, EachTypesChoiceIsItsOwnWhateverTheTableHeldBefore) {
  // A table's choices are each type's own, to the bit: the same as the type
  // computed alone, and untouched by what the table held from another rate
  // and grant (a search that started from a remembered choice would not be).
  const SkillTable n = {0.0, 0.5, 2.0, 40.0, 1e4};
  for (const PreferenceForm form : {PreferenceForm::Isoelastic, PreferenceForm::NoIncomeEffect}) {
    const auto p = smoothForm(form, 10.0, 0.05);
    LinearBudgetChoices fresh(4);
    p->chooseOnLinearBudget(0.3, 0.2, n, fresh);
    LinearBudgetChoices reused(4);
    p->chooseOnLinearBudget(0.9, -0.01, n, reused);
    p->chooseOnLinearBudget(0.3, 0.2, n, reused);
    for (std::size_t i = 1; i < n.size(); ++i) {
      const LinearBudgetChoice alone = p->chooseOnLinearBudget(0.3, 0.2, n[i]);
      EXPECT_EQ(fresh.hours[i], alone.hours) << i;
      EXPECT_EQ(reused.hours[i], alone.hours) << i;
      EXPECT_EQ(reused.consumption[i], alone.consumption) << i;
    }
  }
}

TEST(SmoothFlatTaxChoice, AFloorThatBindsTakesTheHoursThatReachIt) {
  // Quasi-linear at rate 0.5, grant -0.2, skill 0.1: the net wage is 0.05,
  // so consumption reaches its floor of 0.01 only after (0.01 + 0.2) / 0.05
  // = 4.2 hours, more than the worker would choose: hours 4.2, consumption
  // at the floor. (Hours found by dividing by the skill instead of the net
  // wage, 2.1, leave consumption at -0.095, below the floor.)
  for (const PreferenceForm form : {PreferenceForm::Isoelastic, PreferenceForm::NoIncomeEffect}) {
    const auto p = smoothForm(form, 0.0, 0.5);
    const LinearBudgetChoice choice = p->chooseOnLinearBudget(0.5, -0.2, 0.1);
    EXPECT_NEAR(choice.hours, 4.2, 1e-12) << static_cast<int>(form);
    EXPECT_NEAR(choice.consumption, 0.01, 1e-14) << static_cast<int>(form);
    EXPECT_TRUE(isFeasible(choice.consumption, choice.hours, *p)) << static_cast<int>(form);
  }
}

TEST(SmoothFlatTaxChoice, NoIncomeEffectHoursIgnoreTheGrant) {
  // w l^(1/e) = q: l = (q / w)^e whatever the grant, until a corner binds.
  const auto p = smoothForm(PreferenceForm::NoIncomeEffect, 2.0, 0.5);
  const double q = (1.0 - 0.3) * 1.2;
  for (const double grant : {0.0, 0.2, 1.0}) {
    EXPECT_NEAR(p->chooseOnLinearBudget(0.3, grant, 1.2).hours, std::pow(q, 0.5), 1e-15) << grant;
  }
}

}  // namespace
}  // namespace optimal_tax

namespace optimal_tax {
namespace {

TEST(SmoothFlatTaxChoice, AWorkerAtTheHoursBoundStaysFeasibleWhenItsHoursAreRecomputed) {
  // Hours at the bound earn z = n l; z / n must not round above the bound,
  // or the bundle a worker chose would be infeasible to itself. Many skills,
  // bounds whose products round either way, both smooth forms.
  for (const PreferenceForm form : {PreferenceForm::Isoelastic, PreferenceForm::NoIncomeEffect}) {
    for (const double maxHours : {0.3, 0.5, 0.75, 0.99, 2.7}) {
      PreferenceOptions options;
      options.form = form;
      options.consumptionCurvature = 0.0;
      options.labourElasticity = 2.0;
      options.maxHours = maxHours;
      const auto p = makePreferences(options);
      int corners = 0;
      for (int k = 0; k < 2000; ++k) {
        const double skill = 1.5 + 0.0123456789 * k;
        const LinearBudgetChoice choice = p->chooseOnLinearBudget(0.1, 0.0, skill);
        if (choice.hours != maxHours) {
          continue;
        }
        ++corners;
        ASSERT_TRUE(isFeasible(choice.consumption, hoursFor(choice.income, skill), *p))
            << static_cast<int>(form) << ", max_hours " << maxHours << ", skill " << skill;
        EXPECT_NEAR(choice.income, skill * maxHours, 1e-15 * skill * maxHours);
      }
      EXPECT_GT(corners, 1000) << static_cast<int>(form) << ", max_hours " << maxHours;
    }
  }
}

}  // namespace
}  // namespace optimal_tax

namespace optimal_tax {
namespace {

TEST(MostRevenue, ARequirementBeyondItIsRefusedWithTheFigureAndOneWithinItRuns) {
  // The most a rate raises comes at the least grant every type can live
  // with; the most over the grid is what any requirement must stay within.
  const ModelRun& run = builtInRun();
  double most = -INFINITY;
  for (int k = 0; k < run.economy.rateCount(); ++k) {
    const std::optional<double> revenue =
        mostRevenue(run.n, run.economy.rateAt(k), *run.model.preferences);
    ASSERT_TRUE(revenue.has_value()) << k;
    most = std::max(most, *revenue);
  }
  ASSERT_GT(most, 0.0);
  const double perType = most / run.economy.typeCount();
  Economy within = run.economy;
  within.government.revenuePerType = 0.98 * perType;
  const auto feasible = std::make_unique<ModelRun>(within, false);
  EXPECT_EQ(computeModel(*feasible), RunStatus::Completed);
  Economy beyond = run.economy;
  beyond.government.revenuePerType = 1.02 * perType;
  const auto infeasible = std::make_unique<ModelRun>(beyond, false);
  ASSERT_EQ(computeModel(*infeasible), RunStatus::NoFeasibleFlatRate);
  const std::string message = runFailureMessage(*infeasible, RunStatus::NoFeasibleFlatRate);
  EXPECT_EQ(message.rfind("government.revenue_per_type: ", 0), 0u) << message;
  char figure[32];
  std::snprintf(figure, sizeof figure, "about %.4g per type", perType);
  EXPECT_NE(message.find(figure), std::string::npos) << message;
}

}  // namespace
}  // namespace optimal_tax
