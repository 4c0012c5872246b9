// Sweeps: the values a --sweep asks for, results that do not depend on the
// number of workers, failures kept to their rows, and a sweep stopped by
// Ctrl-C that leaves nothing behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "model/participation_measures.hpp"
#include "model/schedule_measures.hpp"
#include "pipeline/model_run.hpp"
#include "schedule/income_calibration.hpp"
#include "support/child_process.hpp"
#include "support/scratch_directory.hpp"
#include "sweep/solver_pool.hpp"
#include "sweep/sweep_chart.hpp"
#include "sweep/sweep_table.hpp"

namespace optimal_tax {
namespace {

namespace fs = std::filesystem;

// The report executable that the program tests below start as a child process, with their scratch
// directory as its working directory.
const fs::path kReportProgram = OPTIMAL_TAX_REPORT_PROGRAM;

// Each case pairs a --sweep argument with the exact values it must yield. "a:b:c" runs from a to b
// by c and includes b when reached (0.2:0.8:0.3 gives 0.2, 0.5, 0.8; 0.3:0.3:0.1 gives 0.3 alone).
// "a,b,..." is a list, and one number is a list of one.
TEST(ParseSweep, RangesAndListsOfOneNumericKey) {
  struct Case {
    const char* argument;
    std::vector<double> values;
  };
  const Case cases[] = {
      {"skills.log_sd=0.2:0.4:0.05", {0.2, 0.25, 0.3, 0.35, 0.4}},
      {"skills.log_sd=0.2:0.8:0.3", {0.2, 0.5, 0.8}},
      {"welfare.aversion=0.5,1,2,4", {0.5, 1, 2, 4}},
      {"skills.types=50:200:50", {50, 100, 150, 200}},
      {"government.revenue_per_type=0.05", {0.05}},
      {"flat_tax.rate_to=0.3:0.3:0.1", {0.3}},
      // (0.6 - 0.3) / 0.025 is 11.999999999999998 in doubles: the count
      // must still reach the end the user typed.
      {"skills.log_sd=0.3:0.6:0.025",
       {0.3, 0.325, 0.35, 0.375, 0.4, 0.425, 0.45, 0.475, 0.5, 0.525, 0.55, 0.575, 0.6}},
  };
  // welfare.aversion is accepted only under the inequality-averse criterion, so the economy parsed
  // against must use it. The refusal cases further down parse the same key against the built-in
  // economy and are refused.
  Economy averse;
  averse.welfare.criterion = WelfareCriterion::InequalityAverse;
  for (const Case& c : cases) {
    // The economy is passed so that each key is checked against what that economy reads, not only
    // against the list of known keys.
    const SweepPlanResult parsed = parseSweep(c.argument, averse);
    ASSERT_FALSE(parsed.error.has_value()) << c.argument << ": " << *parsed.error;
    // Compared with EXPECT_EQ on doubles, so each generated value must equal the literal as typed
    // (the fourth of 0.2:0.4:0.05 must be the double 0.35), whatever arithmetic produces it.
    EXPECT_EQ(parsed.plan.values, c.values) << c.argument << ": values as typed, bit for bit";
  }
}

TEST(ParseSweep, AKeyTheEconomyDoesNotReadIsRefusedAsInAFile) {
  Economy withLevels;
  withLevels.skills.levels = {0.5, 1.0, 2.0};
  const SweepPlanResult types = parseSweep("skills.types=50,100", withLevels);
  ASSERT_TRUE(types.error.has_value());
  EXPECT_NE(types.error->find("cannot be given together with skills.levels"), std::string::npos)
      << *types.error;
}

// Every case must be refused by parseSweep itself, with an error containing the quoted fragment.
// 0.5:0.2:0.1 runs backwards and 0.2:0.5:0 has a zero step, so both are empty. A trailing comma
// leaves an empty entry, quoted as "". The huge skills.types and the hugely negative max_passes
// must still get the range message, quoting the value as typed.
TEST(ParseSweep, RefusesWhatCannotBeSweptBeforeAnythingRuns) {
  struct Case {
    const char* argument;
    const char* message;
  };
  const Case cases[] = {
      {"skills.log_sdd=0.1,0.2", "no key \"skills.log_sdd\" to sweep"},
      {"skills.levels=1,2", "skills.levels is not a number"},
      {"welfare.criterion=1,2", "welfare.criterion is not a number"},
      {"skills.log_sd=0.5:0.2:0.1", "is empty"},
      {"skills.log_sd=0.2:0.5:0", "is empty"},
      {"skills.log_sd=0.2:0.5", "three numbers"},
      {"skills.log_sd=-0.1,0.3", "skills.log_sd = -0.1: must be above 0"},
      {"skills.types=1:3:1", "skills.types = 1: must be a whole number from 2"},
      {"skills.types=10.5", "takes whole numbers"},
      {"skills.log_sd", "has no ="},
      {"skills.log_sd=0.3,,0.4", "is not a number"},
      {"skills.log_sd=0.3,0.4,", "\"\" is not a number"},
      {"skills.log_sd=", "no values given"},
      {"welfare.aversion=0.5,1,2",
       "welfare.aversion applies only with criterion = \"inequality-averse\"; the economy "
       "would not read it"},
      {"skills.types=4294967396",
       "skills.types = 4294967396: must be a whole number from 2 to 1000000"},
      {"refinement.max_passes=-1e300", "must be a whole number from 1 to 1000000"},
  };
  for (const Case& c : cases) {
    const SweepPlanResult parsed = parseSweep(c.argument, Economy::builtIn());
    ASSERT_TRUE(parsed.error.has_value()) << c.argument;
    EXPECT_NE(parsed.error->find(c.message), std::string::npos)
        << c.argument << ": " << *parsed.error;
  }
}

// The Pareto tail keys are sweepable only when skills are exact quantiles. pareto_from has a floor
// of 0.5, and the built-in economy, without exact quantiles, refuses the tail index by naming the
// setting it belongs to.
TEST(ParseSweep, TheTailAndTheTypesOfADataFileAreSwept) {
  Economy tail;
  tail.skills.quantiles = SkillQuantiles::Exact;
  tail.skills.paretoTailIndex = 2.0;
  tail.skills.paretoFrom = 0.9;
  for (const char* argument :
       {"skills.pareto_tail_index=1.5:3:0.5", "skills.pareto_from=0.6,0.75,0.9"}) {
    const SweepPlanResult parsed = parseSweep(argument, tail);
    EXPECT_FALSE(parsed.error.has_value()) << argument << ": " << *parsed.error;
  }
  const SweepPlanResult below = parseSweep("skills.pareto_from=0.3,0.9", tail);
  ASSERT_TRUE(below.error.has_value());
  EXPECT_NE(below.error->find("skills.pareto_from = 0.3: must be from 0.5"), std::string::npos)
      << *below.error;
  const SweepPlanResult tabulated = parseSweep("skills.pareto_tail_index=2,3", Economy::builtIn());
  ASSERT_TRUE(tabulated.error.has_value());
  EXPECT_NE(tabulated.error->find("belongs to quantiles = \"exact\""), std::string::npos);

  // A file read with one type per distinct skill: its types, once given,
  // summarise it.
  Economy file;
  // A skill sample read from a file, with four distinct skills of weight one each.
  file.skills.file = "s.csv";
  file.skills.sample = SkillSample{{0.5, 1.0, 2.0, 3.0}, {1, 1, 1, 1}};
  // types = 0 means one type per distinct skill. The economy validates that way, and sweeping
  // skills.types is still accepted, each value setting how many types summarise the sample.
  file.skills.types = 0;
  ASSERT_FALSE(file.validate().has_value());
  const SweepPlanResult types = parseSweep("skills.types=2,4", file);
  EXPECT_FALSE(types.error.has_value()) << *types.error;
}

// An economy of a few exact types with a three-bracket schedule in force.
Economy withBrackets() {
  Economy e;
  e.skills.types = 20;
  e.skills.quantiles = SkillQuantiles::Exact;
  e.schedule.form = ScheduleForm::Brackets;
  e.schedule.name = "in-force";
  e.schedule.thresholds = {0.0, 0.2, 0.6};
  // The first bracket's rate is negative, a subsidy on the lowest incomes. Thresholds 0, 0.2 and
  // 0.6 rise strictly, which the threshold-sweep cases below depend on.
  e.schedule.rates = {-0.1, 0.3, 0.4};
  e.schedule.grant = 0.05;
  return e;
}

// One entry of a schedule list is addressed by a suffix counted from 1: rates.2 is the second of
// three rates, so 0 and 4 are refused. A whole list is not a number and cannot be swept.
// thresholds.2=0.7 would make {0, 0.7, 0.6}, which does not rise strictly. progressivity is
// refused because this schedule's form is brackets.
TEST(ParseSweep, AScheduleNumberOrOneEntryOfItsListsIsSwept) {
  const Economy economy = withBrackets();
  struct Case {
    const char* argument;
    const char* error;  // "" when the sweep is accepted
  };
  const Case cases[] = {
      {"schedule.grant=0,0.05,0.1", ""},
      {"schedule.rates.2=0.2:0.5:0.1", ""},
      {"schedule.thresholds.3=0.5,0.7", ""},
      {"schedule.rates.4=0.2", "schedule.rates.4: schedule.rates has 3 entries, counted from 1"},
      {"schedule.rates.0=0.2", "schedule.rates.0: schedule.rates has 3 entries, counted from 1"},
      {"schedule.rates=0.2", "schedule.rates is not a number and cannot be swept"},
      {"schedule.thresholds.2=0.7", "schedule.thresholds.2 = 0.7: thresholds must rise strictly"},
      {"schedule.progressivity=0.1", "schedule.progressivity applies only with form = \"power\""},
      {"skills.types.2=3", "no key \"skills.types.2\" to sweep"},
  };
  for (const Case& c : cases) {
    const SweepPlanResult parsed = parseSweep(c.argument, economy);
    if (std::string(c.error).empty()) {
      EXPECT_FALSE(parsed.error.has_value()) << c.argument << ": " << *parsed.error;
      // Any accepted schedule key marks the plan as one that evaluates the schedule in each row.
      EXPECT_TRUE(parsed.plan.withSchedule);
    } else {
      ASSERT_TRUE(parsed.error.has_value()) << c.argument;
      // rfind(text, 0) == 0 means the error begins with the expected text, not merely contains it
      // somewhere.
      EXPECT_EQ(parsed.error->rfind(c.error, 0), 0u) << c.argument << ": " << *parsed.error;
    }
  }
  const SweepPlanResult rate = parseSweep("schedule.rates.2=0.35", economy);
  EXPECT_EQ(rate.plan.name(), "schedule.rates.2");
  // economyWith replaces only the addressed entry: 0.35 becomes the second rate, and the first and
  // third are kept as given.
  EXPECT_EQ(economyWith(economy, rate.plan, 0.35).schedule.rates,
            (std::vector<double>{-0.1, 0.35, 0.4}));
}

TEST(Sweep, ARateOfTheScheduleInForceMovesItsSurplusAndItsDistanceFromTheOptimum) {
  // A higher top rate distorts more: the reform that harms nobody finds
  // more to raise, and the optimum of the schedule's revenue is worth more
  // against it. The run itself does not depend on the schedule.
  const Economy economy = withBrackets();
  const SweepPlanResult parsed = parseSweep("schedule.rates.3=0.3,0.6", economy);
  ASSERT_FALSE(parsed.error.has_value()) << *parsed.error;
  SweepSettings settings;
  settings.jobs = 2;
  // Two values give two rows in plan order: rows[0] is top rate 0.3 and rows[1] is 0.6.
  const std::vector<SweepRow> rows = runSweep(economy, parsed.plan, settings);
  ASSERT_EQ(rows.size(), 2u);
  for (const SweepRow& row : rows) {
    ASSERT_TRUE(row.completed) << row.error;
    ASSERT_TRUE(row.scheduleSurplus.has_value());
    ASSERT_TRUE(row.scheduleEquivalentToOptimum.has_value());
  }
  EXPECT_GT(*rows[1].scheduleSurplus, *rows[0].scheduleSurplus);
  EXPECT_GT(*rows[1].scheduleEquivalentToOptimum, *rows[0].scheduleEquivalentToOptimum);
  // Exact equality: changing the schedule in force leaves the optimum's welfare bit-identical.
  EXPECT_EQ(rows[0].optimumWelfare, rows[1].optimumWelfare);
  const std::string csv = sweepCsv(parsed.plan, rows);
  // The CSV's first header cell is the swept key's name, followed by the columns that exist only
  // when a schedule is in force.
  EXPECT_EQ(csv.rfind("schedule.rates.3,", 0), 0u);
  EXPECT_NE(csv.find(",schedule_surplus_per_type,schedule_consumption_equivalent_to_optimum,"),
            std::string::npos);
}

// A higher cost of working sends fewer to work, under the flat tax and the
// optimum alike; each row carries the shares and the optimum's transfer,
// and its welfare is the run's own with the margin.
TEST(Sweep, AHigherCostOfWorkingKeepsMoreOutOfWork) {
  Economy economy;
  economy.skills.types = 30;
  economy.skills.quantiles = SkillQuantiles::Exact;
  economy.participation =
      ParticipationOptions{ParticipationCosts::Logistic, 0.0, 0.2, 0.05, 0.0, {}};
  // With logistic participation costs on, cost_scale and min_hours are both accepted as sweep
  // keys.
  for (const char* key : {"participation.cost_scale", "participation.min_hours"}) {
    EXPECT_FALSE(parseSweep(std::string(key) + "=0.1,0.2", economy).error.has_value()) << key;
  }
  const SweepPlanResult parsed = parseSweep("participation.cost_mean=0,0.4", economy);
  ASSERT_FALSE(parsed.error.has_value()) << *parsed.error;
  SweepSettings settings;
  settings.jobs = 2;
  const std::vector<SweepRow> rows = runSweep(economy, parsed.plan, settings);
  ASSERT_EQ(rows.size(), 2u);
  for (const SweepRow& row : rows) {
    ASSERT_TRUE(row.completed) << row.error;
    ASSERT_TRUE(row.optimumSolved);
    ASSERT_TRUE(row.flatNotWorking && row.optimumNotWorking && row.optimumTransfer);
    EXPECT_GT(*row.optimumTransfer, 0.0);
  }
  // The margin of 0.01 requires a visible rise in the share not working from cost 0 to 0.4, not
  // one of rounding size.
  EXPECT_GT(*rows[1].flatNotWorking, *rows[0].flatNotWorking + 0.01);
  EXPECT_GT(*rows[1].optimumNotWorking, *rows[0].optimumNotWorking + 0.01);
  // The 0.4 row is rebuilt as a plain run of its own. Its flat-tax welfare with the participation
  // margin must equal the row's bit for bit, so the sweep must compute it from the same start,
  // grant, skills and model.
  economy.participation.costMean = 0.4;
  const auto run = std::make_unique<ModelRun>(economy);
  ASSERT_EQ(computeModel(*run), RunStatus::Completed);
  EXPECT_EQ(rows[1].flatWelfare,
            participationWelfare(run->start, run->flatTax.grant, run->n, run->model));
  EXPECT_NE(sweepCsv(parsed.plan, rows)
                .find(",share_not_working_flat_tax,share_not_working_optimum,"
                      "transfer_optimum,"),
            std::string::npos);
}

TEST(Sweep, TheResultsAreTheSameBitForBitWhateverTheNumberOfWorkers) {
  const SweepPlanResult parsed = parseSweep("skills.log_sd=0.3,0.39,0.5", Economy::builtIn());
  ASSERT_FALSE(parsed.error.has_value());
  // Default settings run the rows with one worker; the second sweep uses three. The CSVs must
  // match byte for byte, so no result may depend on which worker solved which value or in what
  // order.
  const std::vector<SweepRow> alone = runSweep(Economy::builtIn(), parsed.plan, SweepSettings{});
  SweepSettings three;
  three.jobs = 3;
  const std::vector<SweepRow> together = runSweep(Economy::builtIn(), parsed.plan, three);
  EXPECT_EQ(sweepCsv(parsed.plan, alone), sweepCsv(parsed.plan, together));
  // The value 0.39 is the built-in economy: its row is the built-in run's.
  const auto run = std::make_unique<ModelRun>(Economy::builtIn());
  computeModel(*run);
  // rows follow the plan's order, so index 1 is the value 0.39.
  const SweepRow& builtIn = together[1];
  ASSERT_TRUE(builtIn.completed);
  EXPECT_EQ(builtIn.refinedWelfare, totalWelfare(run->allocation, run->n, run->model));
  EXPECT_EQ(builtIn.flatRate, run->flatTax.rate);
  // The refinement's pass count and the share of the gain reached are pinned, so a change in
  // either shows here as a failure.
  EXPECT_EQ(builtIn.passes, 211);
  EXPECT_TRUE(builtIn.optimumSolved);
  EXPECT_NEAR(builtIn.shareOfGainReached, 0.903, 0.001);
  ASSERT_TRUE(builtIn.rate50.has_value());
  // rate50 is the marginal rate implied by the slope between types 50 and 51: one minus the rise
  // in consumption over the rise in income. If c rises by 0.8 while z rises by 1, the rate is 0.2.
  EXPECT_EQ(*builtIn.rate50, 1.0 - (run->allocation.c[51] - run->allocation.c[50]) /
                                       (run->allocation.z[51] - run->allocation.z[50]));
}

TEST(Sweep, AValueThatFailsIsReportedInItsRowAndTheOthersRun) {
  // A spread of 0.8 needs a grid that starts lower than -2.0.
  const SweepPlanResult parsed = parseSweep("skills.log_sd=0.3,0.8,0.4", Economy::builtIn());
  ASSERT_FALSE(parsed.error.has_value());
  SweepSettings settings;
  settings.jobs = 2;
  // Skipping the optimum keeps the test to the runs themselves; the failure comes from the skill
  // grid, not from the solver.
  settings.withOptimum = false;
  const std::vector<SweepRow> rows = runSweep(Economy::builtIn(), parsed.plan, settings);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows[0].completed);
  EXPECT_FALSE(rows[1].completed);
  EXPECT_NE(rows[1].error.find("skills.grid_start"), std::string::npos) << rows[1].error;
  EXPECT_TRUE(rows[2].completed);
  const std::string csv = sweepCsv(parsed.plan, rows);
  // A failed row keeps its value in the first cell, leaves every result cell empty and puts the
  // error text in the last column.
  EXPECT_NE(csv.find("\n0.8,,,,,,,,,,,,,,,,,,,,skills.grid_start: leaves"), std::string::npos)
      << csv;
  const std::string svg = sweepSvg(parsed.plan, rows);
  EXPECT_NE(svg.find("data-value=\"0.3\""), std::string::npos);
  // A failed value gets no schedule curve in the chart, but it is named in a failure note.
  EXPECT_EQ(svg.find("class=\"sweep-schedule\" data-value=\"0.8\""), std::string::npos)
      << "a failed value draws nothing";
  EXPECT_NE(svg.find(">0.8 failed<"), std::string::npos) << "but is listed as failed";
}

TEST(SweepChart, IncomesOverTwoDecadesGoOnALogarithmicAxisWithoutTheTypesThatEarnNothing) {
  const SweepPlanResult parsed = parseSweep("skills.types=10,20", Economy::builtIn());
  ASSERT_FALSE(parsed.error.has_value());
  // Builds a completed, solved row whose optimum schedule is the given (income, value) points; no
  // model is run.
  auto rowWith = [](double value, std::vector<std::pair<double, double>> schedule) {
    SweepRow row;
    row.value = value;
    row.completed = true;
    row.optimumSolved = true;
    row.optimumSchedule = std::move(schedule);
    return row;
  };
  // A tail: incomes from 0.04 to 120 (median 2), a type that earns nothing
  // and one a rounding error above nothing, which must not stretch the axis
  // over decades where nobody earns: it starts at a thousandth of the
  // median, and ends at the top income, not the decade beyond.
  const std::string tail = sweepSvg(
      parsed.plan,
      {rowWith(10, {{0.0, 1.0}, {1e-7, 0.95}, {0.05, 0.9}, {1.0, 0.6}, {5.0, 0.5}, {120.0, 0.0}}),
       rowWith(20, {{0.0, 1.0}, {0.04, 0.9}, {2.0, 0.6}, {4.0, 0.5}, {90.0, 0.0}})});
  // The axis starts at a thousandth of the median income of 2, which is 0.002. The points at 0 and
  // 1e-7 fall below it and are left out rather than taken to a logarithm.
  EXPECT_NE(tail.find("Pre-tax income z (logarithmic; incomes below 0.002 not drawn)"),
            std::string::npos);
  for (const char* tick : {">0.01<", ">0.1<", ">1<", ">10<", ">100<"}) {
    EXPECT_NE(tail.find(tick), std::string::npos) << tick;
  }
  // The axis ends at the top income of 120, so 1000 is never a tick, and nothing below 0.002 is
  // ticked either.
  for (const char* beyond : {">0.001<", ">0.0001<", ">1000<"}) {
    EXPECT_EQ(tail.find(beyond), std::string::npos) << beyond << ": beyond the incomes drawn";
  }
  // A logarithm of a zero income would be drawn as -inf or nan.
  for (const char* broken : {",nan", "nan,", "\"nan", "inf"}) {
    EXPECT_EQ(tail.find(broken), std::string::npos) << broken;
  }
  // Incomes within one decade keep the linear axis.
  const std::string narrow = sweepSvg(
      parsed.plan, {rowWith(10, {{0.1, 0.3}, {0.9, 0.0}}), rowWith(20, {{0.2, 0.3}, {0.8, 0.0}})});
  // Incomes from 0.1 to 0.9 span less than a decade, so the chart keeps a linear axis.
  EXPECT_EQ(narrow.find("(logarithmic)"), std::string::npos);
}

using SweepProgram = testing::ScratchDirectory;

// A sweep in which one value fails still writes the CSV and SVG, and the program exits with status
// 4. A sweep refused while parsing exits with status 2, and its message is prefixed with the
// program and option names.
TEST_F(SweepProgram, WritesBothFilesAndSaysWhetherAnyValueFailed) {
  testing::ChildOptions options;
  options.args = {"--sweep", "skills.log_sd=0.3,0.8", "--no-optimum", "--jobs", "2"};
  const testing::Finished run = testing::runProcess(kReportProgram, dir_, options);
  EXPECT_EQ(run.status, 4) << run.err;
  EXPECT_NE(run.out.find("0.8  failed: skills.grid_start"), std::string::npos) << run.out;
  EXPECT_TRUE(fs::exists(dir_ / "sweep.csv"));
  EXPECT_TRUE(fs::exists(dir_ / "sweep.svg"));
  // runProcess gives the child pipes, so standard error is not a terminal and must stay empty.
  EXPECT_EQ(run.err, "") << "no progress bar when standard error is not a terminal";
  // The CSV from the first run is removed so that the refused runs below can show they write
  // nothing.
  fs::remove(dir_ / "sweep.csv");
  for (const char* refusedSweep : {"skills.log_sdd=0.3", "welfare.aversion=0.5,1,2"}) {
    options.args = {"--sweep", refusedSweep};
    const testing::Finished refused = testing::runProcess(kReportProgram, dir_, options);
    EXPECT_EQ(refused.status, 2) << refusedSweep;
    EXPECT_EQ(refused.err.rfind("optimal-tax-report: --sweep: ", 0), 0u) << refused.err;
    EXPECT_FALSE(fs::exists(dir_ / "sweep.csv")) << "nothing runs, nothing is written";
  }
}

// runOnTerminal gives the child a terminal, so the progress line appears, counting from 0/2 to 2/2
// with the elapsed time.
TEST_F(SweepProgram, ShowsProgressOnATerminal) {
  const testing::OnTerminal run = testing::runOnTerminal(
      kReportProgram, dir_, {"--sweep", "skills.log_sd=0.3,0.4", "--no-optimum"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.shown.find("0/2"), std::string::npos) << run.shown;
  EXPECT_NE(run.shown.find("2/2  elapsed"), std::string::npos) << run.shown;
}

TEST_F(SweepProgram, CtrlCStopsTheSweepAndItsSolverProgramsAndLeavesNothing) {
  // The report beside a solver program that takes its first value and never
  // answers: the sweep is certainly running when the interrupt comes, on
  // the slowest machine and the fastest alike.
  const fs::path report = testing::reportBeside(dir_, OPTIMAL_TAX_HANGING_SOLVER);
  int outFd = -1;
  int errFd = -1;
  testing::ChildOptions options;
  // Twenty-one values on two jobs, far more than can finish before the interrupt, into an output
  // directory relative to the scratch directory.
  options.args = {"--sweep", "skills.log_sd=0.3:0.5:0.01", "--jobs", "2", "--output-dir", "out"};
  const pid_t child = testing::startProcess(report, dir_, options, outFd, errFd);
  ASSERT_GT(child, 0);
  const fs::path marker = dir_ / "solver-started";
  // The solver creates this marker when it takes a value, so the interrupt is sent only once a
  // solver is known to be running.
  ASSERT_TRUE(testing::waitFor([&] { return fs::exists(marker); }))
      << "no solver program took a value";
  ::kill(child, SIGINT);
  const testing::Finished finished = testing::finish(child, outFd, errFd);
  // The report must end by the signal itself, not exit with a status, so a calling shell sees the
  // interrupt.
  EXPECT_EQ(finished.signal, SIGINT) << "the shell sees the interrupt";
  // The output directory is either never created or left with no entries at all.
  EXPECT_TRUE(!fs::exists(dir_ / "out") || entries(dir_ / "out").empty())
      << "no partial file, no temporary file";
  // Every solver program the sweep started ends with it: none is left
  // holding the directory open.
  EXPECT_TRUE(testing::waitFor([&] {
    // Scans every process for one whose working directory is the scratch directory and whose
    // executable is named optimal-tax-optimum, and keeps waiting while any remains. The error_code
    // overloads of read_symlink return an empty path for processes that have gone or cannot be
    // read, so the scan does not throw.
    for (const auto& entry : fs::directory_iterator("/proc")) {
      std::error_code error;
      if (fs::read_symlink(entry.path() / "cwd", error) == dir_ &&
          fs::read_symlink(entry.path() / "exe", error).filename() == "optimal-tax-optimum") {
        return false;
      }
    }
    return true;
  })) << "a solver program outlived the report";
}

}  // namespace
}  // namespace optimal_tax

namespace optimal_tax {
namespace {

TEST(SweepTable, ColumnsStayInLineUnderALongKeyName) {
  // A key longer than the first column's usual width: every row's columns
  // end where the header's do.
  const SweepPlanResult parsed =
      parseSweep("government.revenue_per_type=0,0.01", Economy::builtIn());
  ASSERT_FALSE(parsed.error.has_value());
  // Two rows are filled by hand with the same results, so only the key's length can disturb the
  // table's alignment.
  std::vector<SweepRow> rows(2);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    rows[k].value = parsed.plan.values[k];
    rows[k].completed = true;
    rows[k].flatRate = 0.2;
    rows[k].optimumSolved = true;
    rows[k].refinementRun = true;
    rows[k].optimumEquivalent = 0.0026;
    rows[k].optimumRate50 = 0.2017;
    rows[k].shareOfGainReached = 0.903;
  }
  const std::string table = sweepTable(parsed.plan, rows);
  std::vector<std::string> lines;
  std::istringstream in(table);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  ASSERT_GE(lines.size(), 6u);
  // The column header is the table's fourth line, and the long key name starts two columns in.
  const std::string& header = lines[3];
  ASSERT_EQ(header.find("government.revenue_per_type"), 2u);
  // find(" rate ") points at the space before "rate", so adding 5 lands just past the word. Each
  // row's "0.20" must then start four characters earlier, right-aligned under "rate".
  const std::size_t rateEnd = header.find(" rate ") + 5;
  const std::size_t shareEnd = header.size();
  for (std::size_t k = 4; k < lines.size(); ++k) {
    EXPECT_EQ(lines[k].find("0.20"), rateEnd - 4) << lines[k];
    // Every row is exactly as long as the header, so the last column ends at the same place on
    // every line.
    EXPECT_EQ(lines[k].size(), shareEnd) << lines[k];
  }
  // The third line names the refinement, above the header that carries the gain share.
  EXPECT_NE(lines[2].find("refinement's"), std::string::npos);
  EXPECT_NE(header.find("gain share"), std::string::npos);
}

}  // namespace
}  // namespace optimal_tax

namespace optimal_tax {
namespace {

TEST(Sweep, SkillsReadBackFromIncomesAreReadAgainWithTheSweptPreferences) {
  // The same incomes name higher skills where leisure weighs more (a worker
  // who values leisure more must be more skilled to earn as much).
  Economy economy;
  economy.skills.incomeFile = "incomes.csv";
  economy.skills.calibrateUnder = "in-force.toml";
  // The three fields are the incomes, their weights and the file lines they came from; the lines
  // are what a refusal names.
  economy.skills.incomeSample = IncomeSample{{0.2, 0.4, 0.8}, {1.0, 1.0, 1.0}, {2, 3, 4}};
  economy.skills.calibrationSchedule.form = ScheduleForm::Brackets;
  economy.skills.calibrationSchedule.thresholds = {0.0};
  economy.skills.calibrationSchedule.rates = {0.25};
  economy.skills.types = 0;
  // Skills are read back from the incomes under a single bracket taxing 25% from zero, with one
  // type per income.
  ASSERT_EQ(calibrateEconomySkills(economy), "");
  const SweepPlanResult parsed = parseSweep("preferences.leisure_weight=1.5", economy);
  ASSERT_FALSE(parsed.error.has_value()) << *parsed.error;
  // economyWith must redo the calibration under the swept preference: the result equals an economy
  // set to 1.5 and calibrated afresh.
  const Economy swept = economyWith(economy, parsed.plan, 1.5);
  Economy expected = economy;
  expected.preferences.leisureWeight = 1.5;
  ASSERT_EQ(calibrateEconomySkills(expected), "");
  EXPECT_EQ(swept.skills.sample, expected.skills.sample);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_GT(swept.skills.sample.skills[k], economy.skills.sample.skills[k]);
  }
  // The bandwidth and the tail are swept on the same calibrated sample: the
  // types' skills move with them.
  economy.skills.types = 20;
  economy.skills.incomeSample = IncomeSample{{}, {}, {}};
  for (int k = 1; k <= 200; ++k) {
    // 200 incomes rising geometrically, from 0.05·e^0.02 (about 0.051) to 0.05·e^4 (about 2.73),
    // each of weight one.
    economy.skills.incomeSample.incomes.push_back(0.05 * std::exp(0.02 * k));
    economy.skills.incomeSample.weights.push_back(1.0);
    economy.skills.incomeSample.lines.push_back(k + 1);
  }
  economy.skills.smoothing = SkillSmoothing::Kernel;
  // Kernel smoothing with 20 types, so bandwidth and tail_from shape the skills of the types drawn
  // from the sample.
  ASSERT_EQ(calibrateEconomySkills(economy), "");
  for (const char* argument : {"skills.bandwidth=0.05,0.3", "skills.tail_from=0.8,0.9"}) {
    const SweepPlanResult shaped = parseSweep(argument, economy);
    ASSERT_FALSE(shaped.error.has_value()) << *shaped.error;
    std::vector<SkillTable> skills;
    for (double value : shaped.plan.values) {
      const Economy e = economyWith(economy, shaped.plan, value);
      ASSERT_FALSE(e.validate().has_value()) << argument;
      const auto run = std::make_unique<ModelRun>(e, false);
      ASSERT_EQ(computeModel(*run), RunStatus::Completed) << argument;
      skills.push_back(run->n);
    }
    // The top skill in the table must change under both keys.
    EXPECT_NE(skills[0][20], skills[1][20]) << argument << ": the top type's skill";
    // The median type's skill stays the same when only tail_from changes and moves when the
    // bandwidth changes.
    EXPECT_EQ(skills[0][10] == skills[1][10],
              std::string(argument).find("tail") != std::string::npos)
        << argument << ": the median type's skill moves with the bandwidth, not the tail";
  }

  // A value under which no skill earns some income is refused by the
  // validation, naming the rows.
  economy.skills.calibrationSchedule.thresholds = {0.0, 0.3, 0.5};
  // Between incomes 0.3 and 0.5 each extra unit earned costs 1.5 in tax, so consumption falls as
  // income rises there. No skill chooses such an income, and 0.4 lies in that band.
  economy.skills.calibrationSchedule.rates = {0.25, 1.5, 0.25};
  economy.skills.incomeSample = IncomeSample{{0.2, 0.4}, {1.0, 1.0}, {2, 3}};
  EXPECT_NE(calibrateEconomySkills(economy), "");
  const auto invalid = economy.validate();
  ASSERT_TRUE(invalid.has_value());
  // The refusal is reported against the income file key, naming the file line and the income on
  // it.
  EXPECT_EQ(invalid->key, "skills.income_file");
  EXPECT_NE(invalid->message.find("line 3 (0.4)"), std::string::npos) << invalid->message;
}

}  // namespace
}  // namespace optimal_tax
