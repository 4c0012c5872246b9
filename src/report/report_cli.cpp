#include "report/report_cli.hpp"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/run_model.hpp"
#include "optimum/solver_process.hpp"
#include "output/atomic_file.hpp"
#include "report/allocation_table.hpp"
#include "report/economy_file.hpp"
#include "report/schedule_chart.hpp"
#include "report/summary.hpp"
#include "report/summary_format.hpp"
#include "report/sweep.hpp"

#ifndef OPTIMAL_TAX_VERSION
#define OPTIMAL_TAX_VERSION "unknown"
#endif

namespace optimal_tax {

namespace {

constexpr const char* kProgramName = "optimal-tax-report";

// A path given on the command line: not empty, and not something that looks
// like an option (a forgotten value would otherwise become a directory
// named "--json").
CLI::Validator pathValue(const std::string& what) {
  return CLI::Validator(
      [what](std::string& value) -> std::string {
        if (value.empty()) {
          return what + " must not be empty";
        }
        if (value[0] == '-') {
          return what + " \"" + value + "\" looks like an option; write ./" + value +
                 " for a path that starts with a dash";
        }
        return "";
      },
      "");
}

// Writes the files of a run, creating the directories they need, all or
// nothing: a failure removes what this run created, and nothing else.
class RunOutput {
 public:
  // Empty on success, otherwise "PATH: reason".
  std::string write(const std::filesystem::path& path, const std::string& contents) {
    const std::filesystem::path directory = path.parent_path();
    if (!directory.empty()) {
      const std::string failure = created_.create(directory);
      if (!failure.empty()) {
        return describe(path, failure);
      }
    }
    const WriteOutcome outcome = replaceFileContents(path, contents);
    return outcome.ok ? std::string() : describe(path, outcome.reason);
  }
  void failed() { created_.removeAll(); }

 private:
  static std::string describe(const std::filesystem::path& path, const std::string& reason) {
    std::ostringstream text;
    text << path << ": " << reason;
    return text.str();
  }
  CreatedDirectories created_;
};

std::string sweepTable(const SweepPlan& plan, const std::vector<SweepRow>& rows) {
  char line[256];
  std::string table = "Sweep of " + plan.key->path() + " over " + std::to_string(rows.size()) +
                      " values (sweep.csv, sweep.svg)\n\n";
  std::snprintf(line, sizeof line, "  %-14s %9s %15s %15s %14s\n", plan.key->path().c_str(),
                "flat rate", "gain (refined)", "gain (optimum)", "share reached");
  table += line;
  for (const SweepRow& r : rows) {
    char value[32];
    std::snprintf(value, sizeof value, "%.6g", r.value);
    if (!r.completed) {
      table += "  " + std::string(value) + "  failed: " + r.error + "\n";
      continue;
    }
    char optimum[32] = "-";
    char share[32] = "-";
    if (r.optimumSolved) {
      std::snprintf(optimum, sizeof optimum, "%+.6f", r.optimumWelfare - r.flatWelfare);
      std::snprintf(share, sizeof share, "%.1f %%", 100.0 * r.shareOfGainReached);
    }
    std::snprintf(line, sizeof line, "  %-14s %9.2f %+15.6f %15s %14s\n", value, r.flatRate,
                  r.refinedWelfare - r.flatWelfare, optimum, share);
    table += line;
    for (const std::string& warning : r.warnings) {
      table += "      warning: " + warning + "\n";
    }
  }
  return table;
}

std::string sweepJson(const SweepPlan& plan, const std::vector<SweepRow>& rows) {
  nlohmann::ordered_json values = nlohmann::ordered_json::array();
  auto optional = [](bool present, double value) {
    return present ? nlohmann::ordered_json(value) : nlohmann::ordered_json(nullptr);
  };
  for (const SweepRow& r : rows) {
    values.push_back({
        {"value", r.value},
        {"completed", r.completed},
        {"error", r.error},
        {"flat_rate", optional(r.completed, r.flatRate)},
        {"grant", optional(r.completed, r.grant)},
        {"welfare_flat_tax", optional(r.completed, r.flatWelfare)},
        {"welfare_refined", optional(r.completed, r.refinedWelfare)},
        {"welfare_optimum", optional(r.optimumSolved, r.optimumWelfare)},
        {"welfare_first_best", optional(r.firstBestSolved, r.firstBestWelfare)},
        {"share_of_gain_reached", optional(r.optimumSolved, r.shareOfGainReached)},
        {"passes", r.passes},
        {"warnings", r.warnings},
    });
  }
  const nlohmann::ordered_json json = {{"key", plan.key->path()}, {"values", values}};
  return json.dump(2) + "\n";
}

// --sweep: every value run, the files written, a table printed. 0 when every
// value completed, 4 when some failed (their rows say why).
int runSweepCommand(const Economy& economy, const std::string& argument,
                    const std::string& outputDir, int jobs, bool withOptimum, bool json,
                    std::ostream& out, std::ostream& err) {
  const SweepPlanResult parsed = parseSweep(argument, economy);
  if (parsed.error) {
    err << kProgramName << ": --sweep: " << *parsed.error << "\n";
    return 2;
  }
  const std::vector<SweepRow> rows =
      runSweep(economy, parsed.plan, jobs, withOptimum, ::isatty(STDERR_FILENO) != 0);
  RunOutput output;
  std::string failure =
      output.write(std::filesystem::path(outputDir) / "sweep.csv", sweepCsv(parsed.plan, rows));
  if (failure.empty()) {
    failure =
        output.write(std::filesystem::path(outputDir) / "sweep.svg", sweepSvg(parsed.plan, rows));
  }
  if (!failure.empty()) {
    output.failed();
    err << kProgramName << ": cannot write " << failure << "\n";
    return 1;
  }
  out << (json ? sweepJson(parsed.plan, rows) : sweepTable(parsed.plan, rows));
  const bool allCompleted =
      std::all_of(rows.begin(), rows.end(), [](const SweepRow& r) { return r.completed; });
  return allCompleted ? 0 : 4;
}

}  // namespace

int runReport(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app{
      "Computes the optimal income tax schedule of an economy (the built-in one unless "
      "--economy names a file), draws it into schedule.svg and prints a summary of how good "
      "it is: beside the best flat tax, the optimum of the same problem solved directly and "
      "the first-best bound.",
      kProgramName};
  std::string outputDir = ".";
  std::string economyFile;
  std::string allocationFile;
  bool json = false;
  bool noOptimum = false;
  std::string sweep;
  int jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  app.add_option("--economy", economyFile, "Economy file (TOML) to run instead of the built-in one")
      ->type_name("FILE")
      ->check(pathValue("the economy file"));
  app.add_option("--output-dir", outputDir, "Directory to write schedule.svg into")
      ->type_name("DIR")
      ->capture_default_str()
      ->check(pathValue("the output directory"));
  app.add_option("--allocation", allocationFile,
                 "Also write every type's bundle as a CSV table to this file")
      ->type_name("FILE.csv")
      ->check(pathValue("the allocation file"));
  app.add_flag("--json", json, "Print the summary as JSON");
  CLI::Option* sweepOption =
      app.add_option("--sweep", sweep,
                     "Run the economy once for every value of one numeric key: "
                     "KEY=FROM:TO:STEP or KEY=v1,v2,... (KEY as section.key), writing "
                     "sweep.csv and sweep.svg")
          ->type_name("KEY=VALUES");
  app.add_option("--jobs", jobs, "Economies a sweep runs at once (default: the number of cores)")
      ->type_name("N")
      ->check(CLI::Range(1, 1024))
      ->capture_default_str();
  app.get_option("--allocation")->excludes(sweepOption);
  app.add_flag("--no-optimum", noOptimum,
               "Skip solving the optimum of the same problem and the first-best bound");
  app.set_version_flag("--version", std::string(kProgramName) + " " + OPTIMAL_TAX_VERSION);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e, out, err);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e, out, err);
  } catch (const CLI::ParseError& e) {
    err << kProgramName << ": " << e.what() << "\n"
        << "Run '" << kProgramName << " --help' for the options.\n";
    return 2;
  }

  Economy economy = Economy::builtIn();
  if (!economyFile.empty()) {
    const EconomyFileResult read = readEconomyFile(economyFile);
    if (read.error) {
      err << kProgramName << ": " << *read.error << "\n";
      return 2;
    }
    economy = read.economy;
  }

  if (!sweep.empty()) {
    return runSweepCommand(economy, sweep, outputDir, jobs, !noOptimum, json, out, err);
  }

  const auto run = std::make_unique<RunTables>(economy);
  const RunStatus status = computeModel(*run);
  if (status != RunStatus::Completed) {
    err << kProgramName << ": " << runFailureMessage(*run, status) << "\n";
    return 3;
  }
  std::unique_ptr<OptimumReport> optimum;
  if (!noOptimum) {
    optimum = std::make_unique<OptimumReport>(solveOptimumInSolverProgram(economy));
  }
  RunOutput output;
  std::string failure = output.write(std::filesystem::path(outputDir) / kChartFileName,
                                     scheduleChartSvg(*run, optimum.get()));
  if (failure.empty() && !allocationFile.empty()) {
    failure = output.write(allocationFile, allocationCsv(*run, optimum.get()));
  }
  if (!failure.empty()) {
    output.failed();
    err << kProgramName << ": cannot write " << failure << "\n";
    return 1;
  }
  const ScheduleSummary summary = summarize(*run, optimum.get());
  out << (json ? summaryJson(summary) : summaryTable(summary));
  return 0;
}

}  // namespace optimal_tax
