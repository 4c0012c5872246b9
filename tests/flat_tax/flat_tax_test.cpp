#include <gtest/gtest.h>

#include <cmath>

#include "flat_tax/flat_tax_choice.hpp"
#include "flat_tax/grant.hpp"
#include "flat_tax/linear_tax_search.hpp"
#include "flat_tax/starting_allocation.hpp"
#include "model/preferences.hpp"
#include "output/result_file.hpp"
#include "support/built_in_run.hpp"

namespace optimal_tax {
namespace {

using testing::builtInRun;

TEST(FlatTaxChoice, AWorkerWhoseGrantCoversHerWageDoesNotWork) {
  // q = (1 - 0.5) * 0.2 = 0.1 <= g = 0.3: no hours, no income, consumption g.
  const FlatTaxChoice idle = chooseUnderFlatTax(0.5, 0.3, 0.2);
  EXPECT_EQ(idle.hours, 0.0);
  EXPECT_EQ(idle.income, 0.0);
  EXPECT_EQ(idle.consumption, 0.3);
  // q = 0.5 * 2 = 1, g = 0.5: l = 0.5 / 2 = 0.25, z = 0.5, c = 0.25 + 0.5.
  const FlatTaxChoice worker = chooseUnderFlatTax(0.5, 0.5, 2.0);
  EXPECT_EQ(worker.hours, 0.25);
  EXPECT_EQ(worker.income, 0.5);
  EXPECT_EQ(worker.consumption, 0.75);
}

TEST(LinearTaxSearch, ChoosesTwentyPercentWithAGrantJustUnderPointOne) {
  const RunTables& run = builtInRun();
  EXPECT_EQ(run.flatTax.rate, 20 * 0.01);
  EXPECT_GT(run.flatTax.grant, 0.09);
  EXPECT_LT(run.flatTax.grant, 0.1);
  // The grant search stopped on |R| < 0.1 one secant step earlier; the step
  // only brings the budget closer to balance.
  EXPECT_LT(std::fabs(netRevenue(run.n, run.flatTax.rate, run.flatTax.grant)), 0.1);
  EXPECT_EQ(run.flatTax.welfare, flatTaxWelfare(run.n, run.flatTax.rate, run.flatTax.grant));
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
  }
}

TEST(LinearTaxSearch, RatesRunFromTenToFortyPercentInOrder) {
  const FlatRateTable& rows = builtInRun().flatRates;
  EXPECT_EQ(rows.front().rate, 0.1);
  EXPECT_EQ(rows.back().rate, 40 * 0.01);
  for (int k = 1; k < kRateCount; ++k) {
    EXPECT_LT(rows[k - 1].rate, rows[k].rate);
  }
}

FlatRateTable welfareFixture(std::initializer_list<double> welfare) {
  FlatRateTable rows{};
  int k = 0;
  for (double w : welfare) {
    rows[k] = FlatRateRow{(k + 10) * 0.01, 0.05, w, 2};
    ++k;
  }
  for (; k < kRateCount; ++k) {
    rows[k] = FlatRateRow{(k + 10) * 0.01, 0.05, -2000.0, 2};
  }
  return rows;
}

TEST(ChooseFlatRate, KeepsTheFirstOfEqualBestsAndFallsBackToTheLowestRate) {
  const double nan = std::nan("");
  struct Case {
    const char* why;
    FlatRateTable rows;
    int expected;
  };
  const Case cases[] = {
      {"a tie between rates 3 and 5 keeps the lower",
       welfareFixture({-60, -55, -52, -50, -51, -50}), 3},
      {"a strict maximum wins", welfareFixture({-60, -55, -49.5, -50}), 2},
      {"welfare exactly kInfeasible never improves", welfareFixture({kInfeasible, kInfeasible}), 0},
      {"no rate above kInfeasible: the lowest rate", welfareFixture({-1500, -1200, -3000}), 0},
      {"NaN welfare never improves", welfareFixture({nan, nan, -80, nan}), 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chooseFlatRate(c.rows), c.expected) << c.why;
  }
}

TEST(LinearTaxSearch, ARuinousEconomyStillGetsADefinedFlatTax) {
  // Skills so small that nobody can earn a living: every rate's welfare is
  // far below kInfeasible. The lowest rate with its own grant is chosen.
  SkillTable n{};
  n.fill(1e-10);
  FlatRateTable rows{};
  const FlatTax tax = searchLinearTax(n, rows);
  for (const FlatRateRow& row : rows) {
    ASSERT_FALSE(row.welfare > kInfeasible) << "rate " << row.rate;
  }
  EXPECT_EQ(tax.rate, 0.1);
  EXPECT_EQ(tax.grant, solveGrant(n, 0.1).grant);
  EXPECT_EQ(tax.welfare, rows[0].welfare);
}

TEST(StartingAllocation, IsFeasibleWithEveryTypeWorkingLessThanHalfTime) {
  const RunTables& run = builtInRun();
  const double grant = run.flatTax.grant;
  for (TypeIndex i = 1; i <= kTypeCount; ++i) {
    const double hours = run.start.z[i] / run.n[i];
    EXPECT_GT(hours, 0.0) << "type " << i;
    EXPECT_LT(hours, 0.49) << "type " << i;
    EXPECT_GE(run.start.c[i], grant) << "type " << i;
    EXPECT_NE(bundleUtility(run.start.c[i], run.start.z[i], run.n[i]), kInfeasible);
    // Consumption is the grant plus the untaxed share of income.
    EXPECT_NEAR(run.start.c[i] - grant, (1.0 - run.flatTax.rate) * run.start.z[i], 1e-15);
  }
}

TEST(StartingAllocation, WrittenAsItStandsShowsTheFlatRateOnEveryRow) {
  const std::string text = resultFileText(builtInRun().start);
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
