// The report against what a careless user or an attacker gives it: economy
// files that are not files or nest without end, values at the edge of double
// precision, solver programs that never answer or babble, outputs that
// cannot all be written, runs killed outright, and messages carrying values
// that would flood or drive a terminal. Real files, real processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "model/schedule_measures.hpp"
#include "protocol/answer_audit.hpp"
#include "report/economy_file.hpp"
#include "report/finite_figures.hpp"
#include "support/built_in_run.hpp"
#include "support/child_process.hpp"
#include "support/scratch_directory.hpp"

namespace optimal_tax {
namespace {

namespace fs = std::filesystem;

const fs::path kReport = OPTIMAL_TAX_REPORT_PROGRAM;

using HostileInput = testing::ScratchDirectory;

std::string repeated(const std::string& part, int times, const std::string& between) {
  std::string text;
  for (int k = 0; k < times; ++k) {
    text += (k == 0 ? "" : between) + part;
  }
  return text;
}

TEST(EconomyFileNesting, KeysAndValuesDeeperThanAnEconomyNeedsAreRefusedWithoutRecursing) {
  struct Case {
    const char* why;
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"a dotted key of 31,000 parts", "[skills]\n" + repeated("a", 31000, ".") + " = 1\n",
       "e.toml:2: a key or table name of more than 8 parts"},
      {"a table header of 31,000 parts", "[" + repeated("a", 31000, ".") + "]\n",
       "e.toml:1: a key or table name of more than 8 parts"},
      {"arrays nested 100,000 deep",
       "[skills]\nlevels = " + std::string(100000, '[') + std::string(100000, ']') + "\n",
       "e.toml:2: arrays or tables nested more than 8 deep"},
      {"inline tables nested 50,000 deep",
       "skills = " + repeated("{a = ", 50000, "") + "1" + std::string(50000, '}') + "\n",
       "e.toml:1: arrays or tables nested more than 8 deep"},
  };
  for (const Case& c : cases) {
    const EconomyFileResult read = parseEconomy(c.text, "e.toml");
    ASSERT_TRUE(read.error.has_value()) << c.why;
    EXPECT_EQ(read.error->rfind(c.message, 0), 0u) << c.why << ": " << *read.error;
  }
  // Dots and brackets inside strings and comments are not nesting, and a
  // file of every key stays readable.
  const EconomyFileResult fine = parseEconomy(
      "# a.b.c.d.e.f.g.h.i.j [[[[[[[[[[\n[welfare]\ncriterion = \"inequality-averse\" "
      "# x.y.z.a.b.c.d.e.f.g\naversion = 2.5\n[skills]\nlevels = [0.5, 1.5, 2.5]\n",
      "e.toml");
  EXPECT_FALSE(fine.error.has_value()) << *fine.error;
}

TEST_F(HostileInput, ADeepKeyIsAMessageNotACrashEvenOnASmallStack) {
  std::ofstream(dir_ / "k.toml") << "[skills]\n" << repeated("a", 31000, ".") << " = 1\n";
  testing::ChildOptions options;
  options.args = {"--economy", "k.toml", "--no-optimum"};
  const testing::Finished run = testing::runProcess(kReport, dir_, options);
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.err.find("more than 8 parts"), std::string::npos) << run.err;
  // The same under a stack of 1 MiB, through a shell that sets the limit.
  const std::string command =
      "ulimit -s 1024 && exec " + kReport.string() + " --economy k.toml --no-optimum 2>/dev/null";
  options.args = {"-c", command};
  const testing::Finished small = testing::runProcess("/bin/sh", dir_, options);
  EXPECT_EQ(small.signal, 0);
  EXPECT_EQ(small.status, 2);
}

TEST_F(HostileInput, AnEconomyFileMustBeARegularFileOfAtMostOneMebibyte) {
  ASSERT_EQ(::mkfifo((dir_ / "fifo.toml").c_str(), 0600), 0);
  std::ofstream(dir_ / "big.toml") << std::string((1u << 20) + 1, '#');
  std::ofstream(dir_ / "exactly.toml") << std::string(1u << 20, '#');
  struct Case {
    const char* why;
    fs::path file;
    const char* message;
  };
  const Case cases[] = {
      {"a FIFO with no writer", dir_ / "fifo.toml", "is not a regular file"},
      {"a device that never ends", "/dev/zero", "is not a regular file"},
      {"a file whose every read fails", "/proc/self/mem", "cannot be read: Input/output error"},
      {"a file one byte over the limit", dir_ / "big.toml",
       "is larger than the 1048576 bytes (1 MiB) an economy file may have"},
  };
  for (const Case& c : cases) {
    const EconomyFileResult read = readEconomyFile(c.file);
    ASSERT_TRUE(read.error.has_value()) << c.why;
    EXPECT_NE(read.error->find(c.message), std::string::npos) << c.why << ": " << *read.error;
  }
  const EconomyFileResult exactly = readEconomyFile(dir_ / "exactly.toml");
  EXPECT_FALSE(exactly.error.has_value()) << "a file of exactly 1 MiB (a comment) is read";
}

TEST_F(HostileInput, NoFigureThatIsNotFiniteReachesAnOutput) {
  // A step of 5e-324 moves the lowest type's income to -5e-324: its average
  // rate would be infinite. The table leaves it empty (no income to speak
  // of) and nothing that is not a number appears in any output.
  std::ofstream(dir_ / "edge.toml") << "[skills]\nlevels = [700000.0, 1000000.0]\n"
                                       "[preferences]\nleisure_weight = 100\n"
                                       "[flat_tax]\nrate_from = 0.9\nrate_to = 0.9\n"
                                       "[refinement]\ninitial_step = 5e-324\nmin_step = 5e-324\n"
                                       "max_passes = 1\n";
  testing::ChildOptions options;
  options.args = {"--economy", "edge.toml", "--output-dir", ".", "--allocation", "a.csv", "--json"};
  const testing::Finished run = testing::runProcess(kReport, dir_, options);
  ASSERT_EQ(run.status, 0) << run.err;
  for (const std::string& text :
       {run.out, testing::readFile(dir_ / "schedule.svg"), testing::readFile(dir_ / "a.csv")}) {
    EXPECT_EQ(text.find("nan"), std::string::npos);
    EXPECT_EQ(text.find("inf"), std::string::npos);
  }
  EXPECT_EQ(run.out.find("null"), std::string::npos) << "no figure dropped silently";

  // A figure that does overflow is the run's failure, named.
  ModelRun overflowing = testing::builtInRun();
  overflowing.allocation.z[1] = 5e-324;
  EXPECT_EQ(firstNonFiniteFigure(overflowing),
            "the average rate of type 1 under the refined schedule");
  EXPECT_EQ(firstNonFiniteFigure(testing::builtInRun()), "");
  OptimumReport optimum;
  optimum.secondBest.status = OptimumStatus::Solved;
  optimum.secondBest.allocation = testing::builtInRun().allocation;
  optimum.secondBest.welfare = std::numeric_limits<double>::infinity();
  const ModelRun& builtIn = testing::builtInRun();
  auditOptimumAnswer(optimum, builtIn.model, builtIn.n, builtIn.start, builtIn.allocation);
  EXPECT_EQ(optimum.secondBest.status, OptimumStatus::SolverFailed);
  EXPECT_NE(optimum.secondBest.solverMessage.find("not a finite number"), std::string::npos)
      << optimum.secondBest.solverMessage;
}

TEST(HostileAnswer, ASchedulesAnswerIsCheckedBeforeItIsBelieved) {
  // A sound answer for the built-in run, its flat tax standing for the
  // schedule in force and its refined allocation for the reform; each case
  // spoils one figure, as a faulty or replaced solver program might.
  const ModelRun& run = testing::builtInRun();
  const int types = run.economy.typeCount();
  ScheduleInForceReport sound;
  sound.evaluated = true;
  sound.optimum.status = OptimumStatus::Solved;
  sound.optimum.allocation = run.allocation;
  sound.optimum.welfare = totalWelfare(run.allocation, run.n, run.model);
  sound.reform.status = OptimumStatus::Solved;
  sound.reform.allocation = run.allocation;
  sound.reform.floorMultipliers = PerType(static_cast<std::size_t>(types) + 1, 1.0);
  sound.reform.revenue = totalRevenue(run.allocation, run.model.masses);
  sound.reform.scheduleRevenue = totalRevenue(run.start, run.model.masses);
  sound.reform.global = true;
  struct Case {
    const char* why;
    void (*spoil)(ScheduleInForceReport&);
    const char* message;  // "" when the answer stands
  };
  const Case cases[] = {
      {"sound", [](ScheduleInForceReport&) {}, ""},
      {"a reform of another size",
       [](ScheduleInForceReport& r) { r.reform.allocation = Allocation(3); },
       "an allocation of 3 types"},
      {"a multiplier that is no number",
       [](ScheduleInForceReport& r) { r.reform.floorMultipliers[7] = NAN; },
       "a floor's multiplier that is not a finite number"},
      {"multipliers of another count",
       [](ScheduleInForceReport& r) { r.reform.floorMultipliers.resize(5); },
       "floors' multipliers for 5 slots"},
      {"a revenue not its allocation's", [](ScheduleInForceReport& r) { r.reform.revenue += 0.01; },
       "a revenue that is not its allocation's"},
      {"another schedule's revenue",
       [](ScheduleInForceReport& r) { r.reform.scheduleRevenue += 0.01; },
       "for another schedule's revenue"},
  };
  for (const Case& c : cases) {
    ScheduleInForceReport answer = sound;
    c.spoil(answer);
    auditScheduleAnswer(answer, run.model, run.n, run.start);
    EXPECT_EQ(answer.optimum.status, OptimumStatus::Solved) << c.why;
    if (std::string(c.message).empty()) {
      EXPECT_EQ(answer.reform.status, OptimumStatus::Solved) << c.why;
      EXPECT_TRUE(answer.reform.global) << c.why;
      continue;
    }
    EXPECT_NE(answer.reform.status, OptimumStatus::Solved) << c.why;
    EXPECT_FALSE(answer.reform.global) << c.why;
    EXPECT_NE(answer.reform.solverMessage.find(c.message), std::string::npos)
        << c.why << ": " << answer.reform.solverMessage;
  }
  // An optimum worse than the schedule it started from is no optimum.
  ScheduleInForceReport worse = sound;
  worse.optimum.allocation = run.start;
  worse.optimum.welfare = totalWelfare(run.start, run.n, run.model) - 1.0;
  auditScheduleAnswer(worse, run.model, run.n, run.allocation);
  EXPECT_NE(worse.optimum.status, OptimumStatus::Solved);
}

TEST_F(HostileInput, ASolverProgramThatNeverAnswersIsStoppedAtItsTimeLimit) {
  const fs::path report = testing::reportBeside(dir_, OPTIMAL_TAX_HANGING_SOLVER);
  testing::ChildOptions options;
  options.args = {"--json", "--solver-time-limit", "0.5", "--output-dir", "out"};
  const testing::Finished run = testing::runProcess(report, dir_, options);
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json json = nlohmann::json::parse(run.out);
  EXPECT_FALSE(json["optimum"]["solved"].get<bool>());
  EXPECT_EQ(json["optimum"]["solver_status"],
            "the solver program ran past its time limit of 0.5 s and was stopped "
            "(--solver-time-limit)");
  EXPECT_TRUE(fs::exists(dir_ / "out" / "schedule.svg")) << "the rest of the report stands";

  options.args = {"--sweep", "skills.log_sd=0.3,0.4", "--jobs", "2", "--solver-time-limit",
                  "0.5",     "--output-dir",          "sweep"};
  const testing::Finished sweep = testing::runProcess(report, dir_, options);
  EXPECT_EQ(sweep.status, 4) << sweep.err;
  EXPECT_NE(sweep.out.find("0.3  failed: the solver program ran past its time limit of 0.5 s"),
            std::string::npos)
      << sweep.out;
  EXPECT_NE(sweep.out.find("0.4  failed: the solver program ran past its time limit"),
            std::string::npos)
      << sweep.out;
}

TEST_F(HostileInput, OnATerminalTheSecondsOfTheSolveAreCounted) {
  // A solver that never answers, a limit of 1.5 s, standard error a
  // terminal: the report shows the count of seconds as soon as it waits.
  const fs::path report = testing::reportBeside(dir_, OPTIMAL_TAX_HANGING_SOLVER);
  const testing::OnTerminal run =
      testing::runOnTerminal(report, dir_, {"--solver-time-limit", "1.5", "--output-dir", "out"});
  EXPECT_EQ(run.status, 0);
  const std::string& shown = run.shown;
  EXPECT_NE(shown.find("solving the optimum: 0 s"), std::string::npos) << shown;
}

TEST_F(HostileInput, ASolverProgramThatBabblesIsHeardOnlyAsFarAsTheLimits) {
  const fs::path report = testing::reportBeside(dir_, OPTIMAL_TAX_BABBLING_SOLVER);
  struct Case {
    const char* mode;
    const char* message;
  };
  const Case cases[] = {
      {"BABBLE=garbage", "the solver's answer is not a message: not a message of this protocol"},
      {"BABBLE=long", "the solver's answer could not be read"},
  };
  for (const Case& c : cases) {
    testing::ChildOptions options;
    options.args = {"--json", "--output-dir", "out"};
    options.environment = {c.mode};
    // Far less memory than endless bytes would take, enough for one
    // message of the largest size and the report itself.
    options.addressLimit = testing::kUnderAddressSanitizer ? -1 : (1L << 30);
    const testing::Finished run = testing::runProcess(report, dir_, options);
    ASSERT_EQ(run.status, 0) << c.mode << ": " << run.err;
    const nlohmann::json json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["optimum"]["solver_status"], c.message) << c.mode;
  }
}

TEST_F(HostileInput, AChartOfAnEconomyAtTheEdgeOfDoublePrecisionHoldsOnlyNumbers) {
  // Two types of skills near a million, a leisure weight of 100, a single
  // rate of 90 %, a step of the least double: the low type does not work,
  // and its income, the one point of the rate panel, is a rounding error
  // from zero. Its chart holds numbers only.
  std::ofstream(dir_ / "edge.toml")
      << "[skills]\nlevels = [710752.1247400965, 882913.8381178575]\n"
         "[preferences]\nleisure_weight = 100\n"
         "[flat_tax]\nrate_from = 0.9\nrate_to = 0.9\nrate_step = 0.3\n"
         "[refinement]\ninitial_step = 5e-324\nmin_step = 5e-324\nmax_passes = 1\n";
  testing::ChildOptions options;
  options.args = {"--economy", "edge.toml", "--no-optimum", "--output-dir", "out"};
  const testing::Finished run = testing::runProcess(kReport, dir_, options);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string chart = testing::readFile(dir_ / "out" / "schedule.svg");
  EXPECT_EQ(chart.find("nan"), std::string::npos);
  EXPECT_EQ(chart.find("inf"), std::string::npos);
}

TEST_F(HostileInput, TheReportTrustsNothingItsSolverProgramAnswers) {
  // Well-formed answers that lie about the economy: each is checked against
  // the run before use. The report ends normally, says why the optimum is
  // not shown, and writes no figure that is not a number.
  const fs::path report = testing::reportBeside(dir_, OPTIMAL_TAX_LYING_SOLVER);
  struct Case {
    const char* lie;
    const char* status;
  };
  const Case cases[] = {
      {"LIE=group", "does not fit the economy: a bunched group of types 1 to 1000000"},
      {"LIE=negative", "does not fit the economy: a bunched group of types -3 to 2"},
      {"LIE=empty", "does not fit the economy: an allocation of -1 types"},
      {"LIE=short", "does not fit the economy: an allocation of 49 types for an economy of 100"},
      {"LIE=huge", "does not fit the economy: a budget that is not a finite number"},
      {"LIE=welfare", "does not fit the economy: a welfare that is not its allocation's"},
      {"LIE=worse", "solved, but worse than the schedule it started from"},
  };
  for (const Case& c : cases) {
    testing::ChildOptions options;
    options.args = {"--json", "--output-dir", "out", "--allocation", "out/a.csv"};
    options.environment = {c.lie};
    const testing::Finished run = testing::runProcess(report, dir_, options);
    ASSERT_EQ(run.status, 0) << c.lie << ": " << run.err;
    const nlohmann::json json = nlohmann::json::parse(run.out);
    EXPECT_FALSE(json["optimum"]["solved"].get<bool>()) << c.lie;
    EXPECT_NE(json["optimum"]["solver_status"].get<std::string>().find(c.status), std::string::npos)
        << c.lie << ": " << json["optimum"]["solver_status"];
    for (const std::string& text : {run.out, testing::readFile(dir_ / "out" / "schedule.svg"),
                                    testing::readFile(dir_ / "out" / "a.csv")}) {
      EXPECT_EQ(text.find("nan"), std::string::npos) << c.lie;
      EXPECT_EQ(text.find("inf"), std::string::npos) << c.lie;
    }
  }
  // Its words reach the terminal escaped, like every other value.
  testing::ChildOptions options;
  options.args = {"--output-dir", "out"};
  options.environment = {"LIE=message"};
  const testing::Finished run = testing::runProcess(report, dir_, options);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("solved\\x1b[2J\\nall is well"), std::string::npos) << run.out;
}

TEST_F(HostileInput, TheReportRunsTheCertificatesChecksItself) {
  // The real solver program's answers, edited so that each still looks
  // whole and, where it can, consistent with itself: every one is refused by
  // the report's own check of the allocation it holds, and the optimum it
  // refuses is "not found" with the reason.
  const fs::path report = testing::reportBeside(dir_, OPTIMAL_TAX_TAMPERING_SOLVER);
  const std::string real = std::string("REAL_SOLVER=") + OPTIMAL_TAX_SOLVER_PROGRAM;
  struct Case {
    const char* tamper;
    const char* section;  // the JSON section whose solver_status says why
    const char* status;
  };
  const Case cases[] = {
      {"TAMPER=negative", "optimum", "a bundle outside its bounds"},
      {"TAMPER=hours", "optimum", "a bundle outside its bounds"},
      {"TAMPER=richer", "optimum", "a budget that misses the revenue required"},
      {"TAMPER=envy", "optimum", "an incentive constraint broken by"},
      {"TAMPER=multiplier", "optimum", "a budget multiplier below zero"},
      {"TAMPER=firstbest", "first_best", "a first-best below the optimum"},
  };
  for (const Case& c : cases) {
    testing::ChildOptions options;
    options.args = {"--json", "--output-dir", "out"};
    options.environment = {real, c.tamper};
    const testing::Finished run = testing::runProcess(report, dir_, options);
    ASSERT_EQ(run.status, 0) << c.tamper << ": " << run.err;
    const nlohmann::json json = nlohmann::json::parse(run.out);
    const std::string status = json[c.section]["solver_status"].get<std::string>();
    EXPECT_NE(status.find(c.status), std::string::npos) << c.tamper << ": " << status;
    if (std::string(c.section) == "optimum") {
      EXPECT_FALSE(json["optimum"]["solved"].get<bool>()) << c.tamper;
      EXPECT_FALSE(json["optimum"]["global"].get<bool>()) << c.tamper;
    } else {
      // The bound is refused; the optimum passed its own checks and stands.
      EXPECT_TRUE(json["first_best"]["welfare"].is_null()) << c.tamper;
      EXPECT_TRUE(json["optimum"]["solved"].get<bool>()) << c.tamper;
    }
  }
  // Untouched, the same answers pass and are certified.
  testing::ChildOptions options;
  options.args = {"--json", "--output-dir", "out"};
  options.environment = {real, "TAMPER=none"};
  const testing::Finished sound = testing::runProcess(report, dir_, options);
  ASSERT_EQ(sound.status, 0) << sound.err;
  EXPECT_TRUE(nlohmann::json::parse(sound.out)["optimum"]["global"].get<bool>());
}

TEST_F(HostileInput, AReformIsCheckedAgainstTheScheduleTheReportEvaluated) {
  const fs::path report = testing::reportBeside(dir_, OPTIMAL_TAX_TAMPERING_SOLVER);
  const std::string real = std::string("REAL_SOLVER=") + OPTIMAL_TAX_SOLVER_PROGRAM;
  const fs::path examples = OPTIMAL_TAX_EXAMPLES_DIR;
  struct Case {
    const char* tamper;
    const char* status;  // "" where the reform stands
  };
  const Case cases[] = {
      {"TAMPER=none", ""},
      {"TAMPER=halve", "leaves some type worse off than the schedule does"},
      {"TAMPER=floor", "a floor's multiplier below zero"},
  };
  for (const Case& c : cases) {
    testing::ChildOptions options;
    options.args = {"--economy",       (examples / "exact-skills.toml").string(),
                    "--schedule",      (examples / "schedules" / "three-brackets.toml").string(),
                    "--no-refinement", "--json",
                    "--output-dir",    "out"};
    options.environment = {real, c.tamper};
    const testing::Finished run = testing::runProcess(report, dir_, options);
    ASSERT_EQ(run.status, 0) << c.tamper << ": " << run.err;
    const nlohmann::json reform = nlohmann::json::parse(run.out)["schedules"][0]["reform"];
    const bool stands = std::string(c.status).empty();
    EXPECT_EQ(reform["solved"].get<bool>(), stands) << c.tamper;
    if (!stands) {
      EXPECT_NE(reform["solver_status"].get<std::string>().find(c.status), std::string::npos)
          << c.tamper << ": " << reform["solver_status"];
    }
  }
}

TEST_F(HostileInput, ASweepRowStandsForTheValueItWasAskedFor) {
  // The stand-in runs every value with a wider spread of skills than asked:
  // each answer is a sound run of another economy, and each row is refused.
  const fs::path report = testing::reportBeside(dir_, OPTIMAL_TAX_TAMPERING_SOLVER);
  testing::ChildOptions options;
  options.args = {"--sweep", "skills.log_sd=0.3,0.4", "--json", "--output-dir", "out"};
  options.environment = {std::string("REAL_SOLVER=") + OPTIMAL_TAX_SOLVER_PROGRAM, "TAMPER=value"};
  const testing::Finished run = testing::runProcess(report, dir_, options);
  const nlohmann::json json = nlohmann::json::parse(run.out);
  for (const auto& value : json["values"]) {
    EXPECT_FALSE(value["completed"].get<bool>());
    EXPECT_NE(value["error"].get<std::string>().find("skills that are not the economy's"),
              std::string::npos)
        << value["error"];
  }
  // A flat rate that is no number is the answer's fault, not a limit of
  // double precision the economy reached.
  options.environment = {std::string("REAL_SOLVER=") + OPTIMAL_TAX_SOLVER_PROGRAM,
                         "TAMPER=nanrate"};
  const testing::Finished corrupted = testing::runProcess(report, dir_, options);
  const nlohmann::json corruptedJson = nlohmann::json::parse(corrupted.out);
  for (const auto& value : corruptedJson["values"]) {
    const std::string error = value["error"].get<std::string>();
    EXPECT_NE(error.find("the solver's answer is not this economy's run"), std::string::npos)
        << error;
    EXPECT_EQ(error.find("double precision"), std::string::npos) << error;
  }
  // Run as asked, the rows stand.
  options.environment = {std::string("REAL_SOLVER=") + OPTIMAL_TAX_SOLVER_PROGRAM, "TAMPER=none"};
  const testing::Finished sound = testing::runProcess(report, dir_, options);
  ASSERT_EQ(sound.status, 0) << sound.err;
  const nlohmann::json soundJson = nlohmann::json::parse(sound.out);
  for (const auto& value : soundJson["values"]) {
    EXPECT_TRUE(value["completed"].get<bool>()) << value["error"];
  }
}

TEST_F(HostileInput, SolverTextThatIsNoUtf8OrDrivesATerminalIsShownEscaped) {
  // Bytes that are no UTF-8 would end a JSON writer; an escape sequence
  // would retitle the terminal. In the summary, the JSON, a sweep's table,
  // its CSV and its JSON, each is shown as an escape.
  const fs::path report = testing::reportBeside(dir_, OPTIMAL_TAX_TAMPERING_SOLVER);
  const fs::path examples = OPTIMAL_TAX_EXAMPLES_DIR;
  const std::vector<std::string> schedule = {
      "--schedule", (examples / "schedules" / "three-brackets.toml").string()};
  const std::vector<std::vector<std::string>> commands = {
      {"--json", "--output-dir", "out"},
      {"--output-dir", "out"},
      {"--sweep", "skills.log_sd=0.3,0.4", "--output-dir", "out"},
      {"--sweep", "skills.log_sd=0.3,0.4", "--json", "--output-dir", "out"},
  };
  for (std::vector<std::string> args : commands) {
    args.insert(args.end(), schedule.begin(), schedule.end());
    testing::ChildOptions options;
    options.args = args;
    options.environment = {std::string("REAL_SOLVER=") + OPTIMAL_TAX_SOLVER_PROGRAM,
                           "TAMPER=bytes"};
    const testing::Finished run = testing::runProcess(report, dir_, options);
    ASSERT_EQ(run.status, 0) << args[0] << ": " << run.err;
    std::string shown = run.out;
    if (fs::exists(dir_ / "out" / "sweep.csv")) {
      shown += testing::readFile(dir_ / "out" / "sweep.csv");
    }
    for (const char bad : {'\xff', '\xfe', '\x1b', '\x07'}) {
      EXPECT_EQ(shown.find(bad), std::string::npos) << args[0] << ": " << shown;
    }
    const bool json = args[0] == "--json" || args[2] == "--json";
    // In JSON the escapes' backslashes are escaped in turn.
    const std::string escaped = json ? "solved \\\\xff\\\\xfe\\\\x1b]0;owned\\\\x07 done"
                                     : "solved \\xff\\xfe\\x1b]0;owned\\x07 done";
    EXPECT_NE(shown.find(escaped), std::string::npos) << args[0] << ": " << shown;
    if (json) {
      EXPECT_TRUE(nlohmann::json::accept(run.out)) << args[0];
    }
    fs::remove_all(dir_ / "out");
  }
}

TEST_F(HostileInput, AFailedRunLeavesTheEarlierOutputsAsTheyWere) {
  // The allocation table cannot be written (a directory is in its way): the
  // chart of the same run must not be left behind, nor the new directory.
  fs::create_directories(dir_ / "existing_dir");
  testing::ChildOptions options;
  options.args = {"--no-optimum", "--output-dir", "fresh", "--allocation", "existing_dir"};
  const testing::Finished run = testing::runProcess(kReport, dir_, options);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("existing_dir"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(dir_ / "fresh")) << "no chart, no new directory";

  // A sweep whose chart cannot be written keeps the earlier sweep.csv.
  std::ofstream(dir_ / "sweep.csv") << "an earlier sweep";
  fs::create_directories(dir_ / "sweep.svg");
  options.args = {"--no-optimum", "--sweep", "skills.log_sd=0.3,0.4", "--output-dir", "."};
  const testing::Finished sweep = testing::runProcess(kReport, dir_, options);
  EXPECT_EQ(sweep.status, 1);
  EXPECT_EQ(testing::readFile(dir_ / "sweep.csv"), "an earlier sweep");
  for (const std::string& name : entries()) {
    EXPECT_NE(name[0], '.') << "a temporary file left: " << name;
  }
}

// A process id that no process has now: a child that has ended.
pid_t deadProcessId() {
  const pid_t child = ::fork();
  if (child == 0) {
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// Whether the process waits for a lock, as the kernel lists it in
// /proc/locks ("N: -> FLOCK  ADVISORY  WRITE PID ...").
bool waitsForLock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  const std::string id = " " + std::to_string(pid) + " ";
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos && line.find(id) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// The names in a directory that start with a dot: temporary files left.
std::vector<std::string> hiddenNames(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string()[0] == '.') {
      names.push_back(entry.path().filename().string());
    }
  }
  return names;
}

class OutputSets : public testing::ScratchDirectory {
 protected:
  void SetUp() override {
    testing::ScratchDirectory::SetUp();
    std::ofstream(dir_ / "wide.toml") << "[skills]\nlog_sd = 0.5\n";
    // An earlier run's set: its chart and its table.
    testing::ChildOptions options;
    options.args = {"--no-optimum", "--output-dir", "out", "--allocation", "out/a.csv"};
    ASSERT_EQ(testing::runProcess(kReport, dir_, options).status, 0);
    chart_ = testing::readFile(dir_ / "out" / "schedule.svg");
    table_ = testing::readFile(dir_ / "out" / "a.csv");
  }
  // The same command for another economy.
  testing::ChildOptions another() const {
    testing::ChildOptions options;
    options.args = {"--economy", "wide.toml",    "--no-optimum", "--output-dir",
                    "out",       "--allocation", "out/a.csv"};
    return options;
  }
  void expectTheEarlierSet(const char* why) const {
    EXPECT_EQ(testing::readFile(dir_ / "out" / "schedule.svg"), chart_) << why;
    EXPECT_EQ(testing::readFile(dir_ / "out" / "a.csv"), table_) << why;
    EXPECT_TRUE(hiddenNames(dir_ / "out").empty()) << why << ": " << hiddenNames(dir_ / "out")[0];
  }

  std::string chart_;
  std::string table_;
};

TEST_F(OutputSets, RunsWritingOneDirectoryPutTheirSetsThereOneAfterTheOther) {
  // Another run holds the directory: this one waits with its set ready, and
  // puts none of it in place meanwhile.
  const int held = ::open((dir_ / "out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  int outFd = -1;
  int errFd = -1;
  pid_t child = testing::startProcess(kReport, dir_, another(), outFd, errFd);
  ASSERT_TRUE(testing::waitFor([&] { return waitsForLock(child); }));
  expectTheEarlierSet("while it waits");
  // Stopped while it waits, it leaves everything as it was.
  ::kill(child, SIGTERM);
  const testing::Finished stopped = testing::finish(child, outFd, errFd);
  EXPECT_EQ(stopped.signal, SIGTERM);
  expectTheEarlierSet("stopped while it waited");
  // Once the directory is free, its whole set goes in: the set a run of its
  // own writes.
  child = testing::startProcess(kReport, dir_, another(), outFd, errFd);
  ASSERT_TRUE(testing::waitFor([&] { return waitsForLock(child); }));
  ::close(held);
  const testing::Finished finished = testing::finish(child, outFd, errFd);
  ASSERT_EQ(finished.status, 0) << finished.err;
  testing::ChildOptions alone = another();
  alone.args = {"--economy", "wide.toml",    "--no-optimum", "--output-dir",
                "alone",     "--allocation", "alone/a.csv"};
  ASSERT_EQ(testing::runProcess(kReport, dir_, alone).status, 0);
  EXPECT_EQ(testing::readFile(dir_ / "out" / "schedule.svg"),
            testing::readFile(dir_ / "alone" / "schedule.svg"));
  EXPECT_EQ(testing::readFile(dir_ / "out" / "a.csv"), testing::readFile(dir_ / "alone" / "a.csv"));
  EXPECT_NE(testing::readFile(dir_ / "out" / "a.csv"), table_);
}

TEST_F(OutputSets, ASignalWhileTheSetGoesInLeavesOneWholeSet) {
  // SIGTERM sent the moment the commit keeps an earlier file under a hidden
  // name, between one rename and the next: the run ends with the earlier set
  // or with its own, whole, and leaves nothing hidden. (Whether a try lands
  // in that window depends on the machine; every try must end whole.)
  testing::ChildOptions alone = another();
  alone.args = {"--economy", "wide.toml",    "--no-optimum", "--output-dir",
                "alone",     "--allocation", "alone/a.csv"};
  ASSERT_EQ(testing::runProcess(kReport, dir_, alone).status, 0);
  const std::string newChart = testing::readFile(dir_ / "alone" / "schedule.svg");
  const std::string newTable = testing::readFile(dir_ / "alone" / "a.csv");
  for (int attempt = 0; attempt < 20; ++attempt) {
    int outFd = -1;
    int errFd = -1;
    const pid_t child = testing::startProcess(kReport, dir_, another(), outFd, errFd);
    const bool caught = testing::catchMoment(child, [&] {
      std::error_code ignored;
      for (const auto& entry : fs::directory_iterator(dir_ / "out", ignored)) {
        if (entry.path().filename().string().rfind(".schedule.svg.", 0) == 0 ||
            entry.path().filename().string().rfind(".a.csv.", 0) == 0) {
          return true;
        }
      }
      return false;
    });
    if (caught) {
      ::kill(child, SIGTERM);
    }
    testing::finish(child, outFd, errFd);
    const std::string chart = testing::readFile(dir_ / "out" / "schedule.svg");
    const std::string table = testing::readFile(dir_ / "out" / "a.csv");
    const bool earlier = chart == chart_ && table == table_;
    const bool later = chart == newChart && table == newTable;
    EXPECT_TRUE(earlier || later) << "attempt " << attempt << ": a mixed set";
    EXPECT_TRUE(hiddenNames(dir_ / "out").empty()) << "attempt " << attempt;
    // Back to the earlier set for the next try.
    std::ofstream(dir_ / "out" / "schedule.svg", std::ios::trunc) << chart_;
    std::ofstream(dir_ / "out" / "a.csv", std::ios::trunc) << table_;
  }
}

TEST_F(OutputSets, ASummaryThatCannotBePrintedPutsNoFileInPlace) {
  // The summary goes to standard output before the files go in: onto a full
  // disk, the run fails and the earlier set stays whole.
  for (const bool json : {false, true}) {
    testing::ChildOptions options = another();
    options.stdoutPath = "/dev/full";
    if (json) {
      options.args.push_back("--json");
    }
    const testing::Finished run = testing::runProcess(kReport, dir_, options);
    EXPECT_EQ(run.status, 1) << json;
    EXPECT_EQ(run.err,
              "optimal-tax-report: cannot write to standard output: No space left on device\n");
    expectTheEarlierSet(json ? "JSON onto a full disk" : "the summary onto a full disk");
  }
  // A sweep likewise.
  std::ofstream(dir_ / "out" / "sweep.csv") << "an earlier sweep";
  testing::ChildOptions sweep;
  sweep.args = {"--no-optimum", "--sweep", "skills.log_sd=0.3,0.4", "--output-dir", "out"};
  sweep.stdoutPath = "/dev/full";
  EXPECT_EQ(testing::runProcess(kReport, dir_, sweep).status, 1);
  EXPECT_EQ(testing::readFile(dir_ / "out" / "sweep.csv"), "an earlier sweep");
  EXPECT_FALSE(fs::exists(dir_ / "out" / "sweep.svg"));
}

TEST_F(HostileInput, ALaterRunRemovesWhatARunKilledOutrightLeft) {
  // SIGKILL between naming a temporary file and renaming it leaves the
  // hidden name; it says which process made it. The next write removes the
  // dead process's file and keeps a live one's.
  const std::string dead = ".Vandrope(1971).txt." + std::to_string(deadProcessId()) + ".a1b2c3";
  const std::string live = ".Vandrope(1971).txt." + std::to_string(::getpid()) + ".d4e5f6";
  std::ofstream(dir_ / dead) << "half";
  std::ofstream(dir_ / live) << "being written";
  std::ofstream(dir_ / ".Vandrope(1971).txt.unrelated") << "not ours";
  const testing::Finished run = testing::runProcess(OPTIMAL_TAX_PROGRAM, dir_);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(fs::exists(dir_ / dead));
  EXPECT_TRUE(fs::exists(dir_ / live));
  EXPECT_TRUE(fs::exists(dir_ / ".Vandrope(1971).txt.unrelated"));
}

TEST_F(HostileInput, MessagesQuoteAShortPrefixWithControlCharactersEscaped) {
  const std::string flood(100000, 'x');
  std::ofstream(dir_ / "flood.toml")
      << "[welfare]\ncriterion = \"" << flood << "\\n\\u001b[31mred\"\n";
  struct Case {
    const char* why;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"a long criterion with a newline and an escape", {"--economy", "flood.toml"}},
      {"a sweep list with a long word", {"--sweep", "skills.log_sd=0.3," + flood + "\n\x1b[2J"}},
      {"a path that looks like an option", {"--economy", "-" + flood + "\n"}},
      {"an unknown key of a sweep", {"--sweep", flood + "\x1b[2J=1"}},
  };
  for (const Case& c : cases) {
    testing::ChildOptions options;
    options.args = c.args;
    const testing::Finished run = testing::runProcess(kReport, dir_, options);
    EXPECT_EQ(run.status, 2) << c.why;
    EXPECT_LT(run.err.size(), 1200u) << c.why;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos)
        << c.why << ": no escape reaches the terminal";
    const std::string firstLine = run.err.substr(0, run.err.find('\n'));
    EXPECT_EQ(firstLine.find('\r'), std::string::npos) << c.why;
    EXPECT_NE(firstLine.find("optimal-tax-report: "), std::string::npos) << c.why;
  }
}

TEST_F(HostileInput, AReaderThatHasGoneIsAWriteErrorWithStatusOne) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  ::close(pipeFds[0]);  // nobody will read
  testing::ChildOptions options;
  options.args = {"--keys"};
  options.stdoutFd = pipeFds[1];
  int outFd = -1;
  int errFd = -1;
  const pid_t child = testing::startProcess(kReport, dir_, options, outFd, errFd);
  ::close(pipeFds[1]);
  const testing::Finished run = testing::finish(child, outFd, errFd);
  EXPECT_EQ(run.signal, 0) << "not killed by SIGPIPE";
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "optimal-tax-report: cannot write to standard output: Broken pipe\n");
}

}  // namespace
}  // namespace optimal_tax
