#include "report/summary.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "files/result_file.hpp"
#include "model/schedule_rates.hpp"
#include "protocol/solver_client.hpp"
#include "report/allocation_table.hpp"
#include "report/summary_format.hpp"
#include "support/built_in_run.hpp"
#include "sweep/solver_pool.hpp"

namespace optimal_tax {
namespace {

// The settings of a solver program at the given path.
SolverSettings solverAt(const std::string& program) {
  SolverSettings settings;
  settings.program = program;
  return settings;
}

using testing::builtInRun;

// Utility of bundle (c, z) to skill n, written out afresh: -inf when infeasible.
double utilityOf(double c, double z, double n) {
  const double l = z / n;
  if (l < 0.0 || l > 0.99 || c < 0.01) {
    return -std::numeric_limits<double>::infinity();
  }
  return std::log(c) + std::log(1.0 - l);
}

// The largest gain any type i would get from the bundle of a type j within
// the given distance, by brute force.
double envy(const Allocation& x, const SkillTable& n, int distance) {
  double largest = -std::numeric_limits<double>::infinity();
  for (int i = 1; i <= 100; ++i) {
    for (int j = std::max(1, i - distance); j <= std::min(100, i + distance); ++j) {
      const double gain = utilityOf(x.c[j], x.z[j], n[i]) - utilityOf(x.c[i], x.z[i], n[i]);
      if (j != i && std::isfinite(gain)) {
        largest = std::max(largest, gain);
      }
    }
  }
  return largest;
}

TEST(Summary, FiguresOfTheBuiltInRunAgreeWithTheirOwnComputation) {
  const ModelRun& run = builtInRun();
  const ScheduleSummary s = summarize(run);
  double flatWelfare = 0.0;
  double refinedWelfare = 0.0;
  double revenueBefore = 0.0;
  double revenueAfter = 0.0;
  for (int i = 1; i <= 100; ++i) {
    flatWelfare += utilityOf(run.start.c[i], run.start.z[i], run.n[i]);
    refinedWelfare += utilityOf(run.allocation.c[i], run.allocation.z[i], run.n[i]);
    revenueBefore += run.start.z[i] - run.start.c[i];
    revenueAfter += run.allocation.z[i] - run.allocation.c[i];
  }
  const std::string file = resultFileText(run.allocation, 93);
  int lines = 0;
  for (std::size_t at = file.find("\r\n"); at != std::string::npos;
       at = file.find("\r\n", at + 2)) {
    ++lines;
  }
  struct Figure {
    const char* what;
    double actual;
    double expected;
    double tolerance;
  };
  const Figure figures[] = {
      {"flat rate", s.flatRate, 0.2, 0.0},
      {"flat grant", s.flatGrant, run.flatTax.grant, 0.0},
      {"flat welfare", s.flatWelfare, flatWelfare, 1e-12},
      {"flat welfare is the search's own", s.flatWelfare, run.flatTax.welfare, 1e-10},
      {"refined welfare", s.refinedWelfare, refinedWelfare, 1e-12},
      {"gain", s.welfareGain, refinedWelfare - flatWelfare, 1e-12},
      {"passes", static_cast<double>(s.passes), 211, 0.0},
      {"final step: 0.001 halved seven times", s.finalStep, 0.001 / 128, 0.0},
      {"revenue before", s.revenueBefore, revenueBefore, 1e-15},
      {"revenue after", s.revenueAfter, revenueAfter, 1e-15},
      {"neighbour violation", s.neighbourViolation, envy(run.allocation, run.n, 1), 1e-15},
      {"any violation", s.anyViolation, envy(run.allocation, run.n, 99), 1e-15},
      {"rows", static_cast<double>(s.resultRows), lines - 2.0, 0.0},
  };
  for (const Figure& f : figures) {
    EXPECT_NEAR(f.actual, f.expected, f.tolerance) << f.what;
  }
  EXPECT_GT(s.welfareGain, 0.0);
  EXPECT_LE(s.neighbourViolation, 0.0) << "no type envies a neighbour";
  EXPECT_LE(s.anyViolation, 0.0) << "nor any other type";
  EXPECT_TRUE(s.incomeRises);
}

TEST(Summary, ShowsEnvyAndFallingIncomeWhereTheyAre) {
  auto run = std::make_unique<ModelRun>(builtInRun());
  // Type 50 gets much more consumption for its income: types 49 and 51
  // would both take its bundle, and type 30 too (it can earn z_50).
  run->allocation.c[50] += 0.05;
  // Type 80 earns less than type 79.
  run->allocation.z[80] = run->allocation.z[79] - 0.01;
  const ScheduleSummary s = summarize(*run);
  EXPECT_GT(s.neighbourViolation, 0.0);
  EXPECT_NEAR(s.neighbourViolation, envy(run->allocation, run->n, 1), 1e-15);
  EXPECT_NEAR(s.anyViolation, envy(run->allocation, run->n, 99), 1e-15);
  EXPECT_GE(s.anyViolation, s.neighbourViolation);
  EXPECT_FALSE(s.incomeRises);
  EXPECT_EQ(s.resultRows, 92) << "the falling pair (79, 80) has no row";
}

TEST(Summary, IgnoresBundlesAnotherTypeCannotReach) {
  // Type 100 gets a lavish bundle at an income that type 99 could earn only
  // by working 0.995 of its time: beyond the hours limit, so not a bundle
  // type 99 (or anyone below) can take. Nobody counts as envious, although
  // ln c + ln(1 - l) of that bundle would be far above type 99's own.
  auto run = std::make_unique<ModelRun>(builtInRun());
  Allocation& x = run->allocation;
  x.z[100] = 0.995 * run->n[99];
  x.c[100] = 1e6;
  ASSERT_LT(x.z[100] / run->n[100], 0.99) << "still feasible for type 100 itself";
  ASSERT_GT(std::log(1e6) + std::log(1.0 - 0.995), utilityOf(x.c[99], x.z[99], run->n[99]) + 1.0);
  const double largest = largestViolation(x, run->n, *run->model.preferences, 99);
  EXPECT_LE(largest, 0.0);
  EXPECT_NEAR(largest, envy(x, run->n, 99), 1e-15);
}

TEST(SummaryFormats, JsonCarriesEveryFigureExactly) {
  const ScheduleSummary s = summarize(builtInRun());
  const nlohmann::json json = nlohmann::json::parse(summaryJson(s));
  EXPECT_EQ(json["flat_tax"]["rate"].get<double>(), s.flatRate);
  EXPECT_EQ(json["flat_tax"]["grant"].get<double>(), s.flatGrant);
  EXPECT_EQ(json["welfare"]["flat_tax"].get<double>(), s.flatWelfare);
  EXPECT_EQ(json["welfare"]["refined"].get<double>(), s.refinedWelfare);
  EXPECT_EQ(json["welfare"]["gain"].get<double>(), s.welfareGain);
  EXPECT_EQ(json["refinement"]["passes"].get<int>(), s.passes);
  EXPECT_EQ(json["refinement"]["final_step"].get<double>(), s.finalStep);
  EXPECT_EQ(json["revenue"]["before"].get<double>(), s.revenueBefore);
  EXPECT_EQ(json["revenue"]["after"].get<double>(), s.revenueAfter);
  EXPECT_EQ(json["largest_incentive_violation"]["neighbouring_types"].get<double>(),
            s.neighbourViolation);
  EXPECT_EQ(json["largest_incentive_violation"]["any_two_types"].get<double>(), s.anyViolation);
  EXPECT_EQ(json["income_rises"].get<bool>(), s.incomeRises);
  EXPECT_EQ(json["result_file_rows"].get<int>(), s.resultRows);
}

TEST(SummaryFormats, TheOptimumsViolationIsTheJsonsFigureBesideTheTolerance) {
  ScheduleSummary s = summarize(builtInRun());
  s.optimumSolved = true;
  s.optimumStatus = OptimumStatus::Solved;
  s.optimumViolation = 3.2e-9;
  EXPECT_NE(summaryTable(s).find("largest incentive violation           3.2e-09  (within the "
                                 "check's tolerance of 1e-07)"),
            std::string::npos)
      << summaryTable(s);
  EXPECT_EQ(
      nlohmann::json::parse(summaryJson(s))["optimum"]["largest_incentive_violation"].get<double>(),
      3.2e-9);
  s.optimumViolation = -4e-3;  // nobody envies anybody
  EXPECT_NE(summaryTable(s).find("largest incentive violation           none"), std::string::npos);
}

TEST(SummaryFormats, TheTableNamesEachFigure) {
  const std::string table = summaryTable(summarize(builtInRun()));
  for (const char* expected :
       {"marginal rate                         0.20",
        "lump-sum grant                        0.0957", "passes run                            211",
        "final step                            7.8125e-06", "yes, throughout", "(none)"}) {
    EXPECT_NE(table.find(expected), std::string::npos) << expected << "\n" << table;
  }
}

TEST(Summary, RevenueIsAlsoAShareOfIncomeCountedByMass) {
  // Two types, the first three times as common, and a revenue requirement:
  // the share is sum m (z - c) / sum m z, written out here afresh.
  Economy economy;
  economy.skills.levels = {0.8, 1.6};
  economy.skills.weights = {3, 1};
  economy.government.revenuePerType = 0.05;
  auto run = std::make_unique<ModelRun>(economy);
  ASSERT_EQ(computeModel(*run), RunStatus::Completed);
  const ScheduleSummary s = summarize(*run);
  const Allocation& x = run->start;
  const double revenue = 1.5 * (x.z[1] - x.c[1]) + 0.5 * (x.z[2] - x.c[2]);
  const double income = 1.5 * x.z[1] + 0.5 * x.z[2];
  ASSERT_TRUE(s.flatRevenueShare.has_value());
  EXPECT_NEAR(*s.flatRevenueShare, revenue / income, 1e-15);
  EXPECT_NEAR(revenue, 2 * 0.05, 1e-12) << "N times the requirement, counted by mass";
  EXPECT_FALSE(s.refinementRun);
  EXPECT_FALSE(s.refinedRevenueShare.has_value()) << "no refined schedule to speak of";
  const nlohmann::json json = nlohmann::json::parse(summaryJson(s));
  EXPECT_EQ(json["flat_tax"]["revenue_share_of_income"].get<double>(), *s.flatRevenueShare);
  EXPECT_TRUE(json["refinement"]["revenue_share_of_income"].is_null());
  EXPECT_EQ(json["refinement"]["not_run_because"].get<std::string>(), s.refinementNotRun);
  const std::string table = summaryTable(s);
  char shown[64];
  std::snprintf(shown, sizeof shown, "revenue as a share of income          %.2f %%",
                100.0 * *s.flatRevenueShare);
  EXPECT_NE(table.find(shown), std::string::npos) << table;
  EXPECT_NE(table.find("not run (the types' population masses differ"), std::string::npos);
  EXPECT_NE(table.find("each type counted by its population mass"), std::string::npos);

  // The built-in economy balances its budget: a share of zero, shown 0.00.
  const ScheduleSummary builtIn = summarize(builtInRun());
  EXPECT_NEAR(*builtIn.flatRevenueShare, 0.0, 1e-15);
  EXPECT_NE(summaryTable(builtIn).find("revenue as a share of income          0.00 %"),
            std::string::npos);
  EXPECT_EQ(summaryTable(builtIn).find("-0.00 %"), std::string::npos);
}

TEST(Summary, ATypeBunchedWithOneThatDoesNotWorkDoesNotWorkEither) {
  // A solver reaches z = 0 only to its tolerance: here it bunches types 1-10
  // at "one income" over which hours creep from a millionth (none) to ten
  // millionths. All ten earn that income, nothing; the p10 type, type 10,
  // has no rate to quote.
  const ModelRun& run = builtInRun();
  OptimumReport optimum;
  optimum.secondBest.status = OptimumStatus::Solved;
  optimum.secondBest.allocation = run.allocation;
  for (TypeIndex i = 1; i <= 10; ++i) {
    optimum.secondBest.allocation.z[i] = i * 1e-6 * run.n[i];
  }
  optimum.secondBest.bunchedGroups = {{1, 10}, {40, 41}};
  using Runs = std::vector<std::pair<TypeIndex, TypeIndex>>;
  const ScheduleSummary s = summarize(run, &optimum);
  EXPECT_EQ(s.optimumOutOfWork.types, (Runs{{1, 10}}));
  ASSERT_EQ(s.optimumRates[0].type, 10);
  EXPECT_FALSE(s.optimumRates[0].works);
  EXPECT_FALSE(s.optimumRates[0].marginal.has_value());
  EXPECT_FALSE(s.optimumRates[0].average.has_value());
  EXPECT_TRUE(s.optimumRates[1].works) << "p25: a working type";
  // Not bunched with type 1, types 2-10 work by their own hours.
  optimum.secondBest.bunchedGroups = {{40, 41}};
  EXPECT_EQ(summarize(run, &optimum).optimumOutOfWork.types, (Runs{{1, 1}}));
}

TEST(Summary, TypesKeptOutOfWorkAreNamedAndHaveNoRateToQuote) {
  // Skills over three decades: the optimum keeps the four lowest types out of
  // work, bunched at an income a rounding error above zero. Their average
  // rate would read as minus some 10^15 %; the summary says they do not
  // work, and the JSON has no rate for them.
  Economy economy;
  economy.skills.levels = {0.02, 0.1, 0.5, 2.0, 10.0, 40.0};
  auto run = std::make_unique<ModelRun>(economy);
  ASSERT_EQ(computeModel(*run), RunStatus::Completed);
  const OptimumReport optimum =
      solveOptimumInSolverProgram(*run, solverAt(OPTIMAL_TAX_SOLVER_PROGRAM));
  ASSERT_EQ(optimum.secondBest.status, OptimumStatus::Solved) << optimum.secondBest.solverMessage;
  const Allocation& x = optimum.secondBest.allocation;
  ASSERT_LE(x.z[1], 1e-6 * run->n[1]) << "the economy keeps its lowest type out of work";
  ASSERT_GT(x.z[6], 1.0);
  const ScheduleSummary s = summarize(*run, &optimum);
  const std::string table = summaryTable(s);
  EXPECT_NE(table.find("p10 (type 1)                         does not work"), std::string::npos)
      << table;
  EXPECT_NE(table.find("top (type 6)                          0.00 %"), std::string::npos) << table;
  const nlohmann::json json = nlohmann::json::parse(summaryJson(s));
  EXPECT_TRUE(json["optimum"]["average_rate"]["p10"].is_null());
  EXPECT_TRUE(json["optimum"]["marginal_rate"]["p10"].is_null());
  EXPECT_NEAR(json["optimum"]["average_rate"]["top"].get<double>(), 1.0 - x.c[6] / x.z[6], 1e-15);
  // Who does not work, and how much of the population that is.
  EXPECT_NE(table.find("types that do not work                1-4  (66.7 % of the population)"),
            std::string::npos)
      << table;
  EXPECT_EQ(json["optimum"]["not_working"]["types"], nlohmann::json::parse("[[1, 4]]"));
  EXPECT_DOUBLE_EQ(json["optimum"]["not_working"]["population_share"].get<double>(), 4.0 / 6.0);
  // The allocation table agrees: no optimum's rate for a type out of work,
  // one for each that works.
  const std::string csv = allocationCsv(*run, &optimum);
  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line);  // the header
  for (TypeIndex i = 1; i <= 6 && std::getline(lines, line); ++i) {
    std::vector<std::string> fields;
    std::istringstream row(line);
    for (std::string field; std::getline(row, field, ',');) {
      fields.push_back(field);
    }
    fields.resize(32);
    // After type, skill, weight and percentile: the optimum's seven columns.
    EXPECT_EQ(fields[10].empty(), i <= 4) << "marginal rate of type " << i << ": " << line;
    EXPECT_EQ(fields[9].empty(), i <= 4) << "average rate of type " << i << ": " << line;
  }

  // Counted by mass: the three lowest types weigh 3, 1 and 1 of 8, and the
  // flat tax keeps them out of work: 5/8 of the population.
  economy.skills.weights = {3, 1, 1, 1, 1, 1};
  auto weighted = std::make_unique<ModelRun>(economy);
  ASSERT_EQ(computeModel(*weighted), RunStatus::Completed);
  ASSERT_EQ(weighted->start.z[3], 0.0);
  ASSERT_GT(weighted->start.z[4], 0.0);
  const ScheduleSummary w = summarize(*weighted);
  EXPECT_EQ(w.flatOutOfWork.types, (std::vector<std::pair<TypeIndex, TypeIndex>>{{1, 3}}));
  EXPECT_DOUBLE_EQ(w.flatOutOfWork.populationShare, 5.0 / 8.0);
  EXPECT_NE(summaryTable(w).find("types that do not work                1-3  (62.5 % of the "
                                 "population)"),
            std::string::npos);
  // Where everybody works, no row and an empty list.
  const ScheduleSummary builtIn = summarize(builtInRun());
  EXPECT_EQ(summaryTable(builtIn).find("do not work"), std::string::npos);
  EXPECT_TRUE(
      nlohmann::json::parse(summaryJson(builtIn))["flat_tax"]["not_working"]["types"].empty());
}

}  // namespace
}  // namespace optimal_tax

namespace optimal_tax {
namespace {

TEST(Percentiles, AreByPopulationMassInTheSummaryAndInASweepRow) {
  // Ten types, the five lowest ten times as common: half the population is
  // reached at type 3 (30 of 55), nine tenths at type 5 (50 of 55), where
  // counting types would say types 5 and 9.
  Economy economy;
  economy.skills.levels = {0.5, 0.6, 0.7, 0.8, 0.9, 1.1, 1.3, 1.6, 2.0, 2.5};
  economy.skills.weights = {10, 10, 10, 10, 10, 1, 1, 1, 1, 1};
  ASSERT_FALSE(economy.validate().has_value());
  auto run = std::make_unique<ModelRun>(economy);
  ASSERT_EQ(computeModel(*run), RunStatus::Completed);
  const OptimumReport optimum =
      solveOptimumInSolverProgram(*run, solverAt(OPTIMAL_TAX_SOLVER_PROGRAM));
  ASSERT_EQ(optimum.secondBest.status, OptimumStatus::Solved) << optimum.secondBest.solverMessage;
  const Allocation& x = optimum.secondBest.allocation;
  const Preferences& preferences = *run->model.preferences;
  auto wedgeOf = [&](TypeIndex i) {
    return *marginalWedge(x.c[i], x.z[i], run->n[i], preferences);
  };
  ASSERT_GT(std::fabs(wedgeOf(3) - wedgeOf(5)), 1e-3) << "types 3 and 5 must be told apart";
  ASSERT_GT(std::fabs(wedgeOf(5) - wedgeOf(9)), 1e-3) << "types 5 and 9 must be told apart";

  const ScheduleSummary summary = summarize(*run, &optimum);
  for (const QuotedRate& rate : summary.optimumRates) {
    if (rate.name == "p50") {
      EXPECT_EQ(rate.type, 3);
      EXPECT_NEAR(*rate.marginal, wedgeOf(3), 1e-12);
    } else if (rate.name == "p90") {
      EXPECT_EQ(rate.type, 5);
      EXPECT_NEAR(*rate.marginal, wedgeOf(5), 1e-12);
    }
  }

  const SweepPlanResult parsed = parseSweep("government.revenue_per_type=0", economy);
  ASSERT_FALSE(parsed.error.has_value());
  SweepSettings settings;
  settings.solver.program = OPTIMAL_TAX_SOLVER_PROGRAM;
  const std::vector<SweepRow> rows = runSweep(economy, parsed.plan, settings);
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_TRUE(rows[0].optimumSolved) << rows[0].error;
  EXPECT_NEAR(*rows[0].optimumRate50, wedgeOf(3), 1e-9);
  EXPECT_NEAR(*rows[0].optimumRate90, wedgeOf(5), 1e-9);
  // Every rate the row quotes is the summary's, from the one computation of
  // both.
  const std::pair<const char*, std::optional<double>> quoted[] = {{"p10", rows[0].optimumRate10},
                                                                  {"p50", rows[0].optimumRate50},
                                                                  {"p90", rows[0].optimumRate90},
                                                                  {"p99", rows[0].optimumRate99}};
  for (const auto& [name, rate] : quoted) {
    const QuotedRate* inSummary = quotedRate(summary.optimumRates, name);
    ASSERT_NE(inSummary, nullptr) << name;
    ASSERT_EQ(rate.has_value(), inSummary->marginal.has_value()) << name;
    EXPECT_NEAR(*rate, *inSummary->marginal, 1e-9) << name;
  }
}

}  // namespace
}  // namespace optimal_tax
