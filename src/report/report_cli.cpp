#include "report/report_cli.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "charts/svg_drawing.hpp"
#include "files/atomic_file.hpp"
#include "files/message_text.hpp"
#include "files/run_time_limit.hpp"
#include "flat_tax/rates_on_threads.hpp"
#include "model/economy_keys.hpp"
#include "model/money_scale.hpp"
#include "pipeline/model_run.hpp"
#include "protocol/solver_client.hpp"
#include "report/allocation_table.hpp"
#include "report/best_schedules.hpp"
#include "report/bootstrap_bands.hpp"
#include "report/bootstrap_chart.hpp"
#include "report/economy_file.hpp"
#include "report/finite_figures.hpp"
#include "report/given_units.hpp"
#include "report/grid_limit.hpp"
#include "report/schedule_chart.hpp"
#include "report/schedule_in_force_chart.hpp"
#include "report/schedules_in_force.hpp"
#include "report/summary.hpp"
#include "report/summary_format.hpp"
#include "report/unchosen_incomes.hpp"
#include "schedule/schedule_in_force_figures.hpp"
#include "schedule/schedule_outcome.hpp"
#include "sweep/bootstrap_sample.hpp"
#include "sweep/revenue_from_schedule.hpp"
#include "sweep/solver_pool.hpp"
#include "sweep/sweep_chart.hpp"
#include "sweep/sweep_table.hpp"

#ifndef OPTIMAL_TAX_VERSION
#define OPTIMAL_TAX_VERSION "unknown"
#endif

namespace optimal_tax {

namespace {

constexpr const char* kProgramName = "optimal-tax-report";
// The exit status of a run stopped by --time-limit.
constexpr int kTimeLimitStatus = 5;
// The exit status of a run whose optimum was asked for and could not be
// sought at all: its solver program is not where the report looks for it.
// Everything else is written and shown, as for a sweep whose value failed.
constexpr int kSolverMissingStatus = 4;

// Where the optimum is asked for and the solver program cannot be run from
// where the report looks for it, the line that says so; "" otherwise.
std::string missingSolverProgram(bool optimumAsked) {
  const std::filesystem::path program = solverProgramPath();
  if (!optimumAsked || ::access(program.c_str(), X_OK) == 0) {
    return "";
  }
  return std::string(kProgramName) + ": the optimum is not shown: its solver program " +
         printable(program.string()) +
         " is missing or cannot be run (install it beside the report, or --no-optimum)\n";
}

std::string secondsText(double seconds) {
  std::ostringstream out;
  out << seconds;
  return out.str();
}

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
          return what + " " + quotedValue(value) + " looks like an option; write ./" +
                 printable(value, kQuotedValueBytes) + " for a path that starts with a dash";
        }
        return "";
      },
      "");
}

// A number given on the command line is finite before its range is
// checked: a NaN passes every comparison a range makes (and would become a
// deadline through a conversion to an integer), and an infinity is no
// amount of time.
CLI::Validator finiteNumber() {
  return CLI::Validator(
      [](std::string& value) -> std::string {
        char* end = nullptr;
        const double number = std::strtod(value.c_str(), &end);
        if (end == value.c_str() || *end != '\0') {
          return "";  // not a number at all: the option's own conversion says so
        }
        return std::isfinite(number) ? "" : "must be a finite number, not " + quotedValue(value);
      },
      "");
}

// One file a run reads or writes, and how the command line names it.
struct NamedPath {
  std::string what;  // "the chart", "--allocation", ...
  std::filesystem::path path;
};

// The file a path stands for, as far as it can be told before anything is
// written: the existing file itself (links followed) or the path made whole.
std::filesystem::path fileOf(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::path whole = std::filesystem::weakly_canonical(path, error);
  return error ? std::filesystem::absolute(path, error) : whole;
}

// Why the outputs of a run cannot be written as named, or "": an output
// that stands where a device, a pipe or a socket is (renaming a file over
// it would replace the system's node; writing into it would be no file), an
// output named twice, or an output that is one of the run's own inputs.
std::string outputPathsProblem(const std::vector<NamedPath>& outputs,
                               const std::vector<NamedPath>& inputs) {
  for (const NamedPath& output : outputs) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(output.path, error);
    if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
        !std::filesystem::is_directory(status)) {
      return output.what + ": " + quotedValue(output.path.string()) +
             " is not a regular file (a device, a pipe or a socket); outputs are written to "
             "regular files";
    }
  }
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    const std::filesystem::path file = fileOf(outputs[k].path);
    for (std::size_t j = 0; j < k; ++j) {
      if (fileOf(outputs[j].path) == file) {
        return outputs[k].what + ": " + quotedValue(outputs[k].path.string()) + " is the file " +
               outputs[j].what + " goes to";
      }
    }
    for (const NamedPath& input : inputs) {
      if (!input.path.empty() && fileOf(input.path) == file) {
        return outputs[k].what + ": " + quotedValue(outputs[k].path.string()) + " is " +
               input.what + ", which the run reads";
      }
    }
  }
  return "";
}

// Draws a chart into svg; false, with the one line that says so, where it
// would hold a coordinate that is not a finite number (nothing is written).
bool drawChart(const std::string& name, const std::function<std::string()>& draw, std::string& svg,
               std::ostream& err) {
  try {
    svg = draw();
    return true;
  } catch (const NonFiniteCoordinate&) {
    err << kProgramName << ": the chart " << name
        << " would draw a coordinate that is not a finite number: the economy lies beyond what "
           "double precision can draw; nothing is written\n";
    return false;
  }
}

// The memory the system can give this run, in bytes: what it has available
// (MemAvailable), within the address-space limit when one is set.
double availableMemory() {
  double available = 0.0;
  if (FILE* info = std::fopen("/proc/meminfo", "r")) {
    char name[64];
    double kilobytes = 0.0;
    while (std::fscanf(info, "%63s %lf kB", name, &kilobytes) == 2) {
      if (std::string(name) == "MemAvailable:") {
        available = kilobytes * 1024.0;
        break;
      }
    }
    std::fclose(info);
  }
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    available = available > 0.0 ? std::min(available, static_cast<double>(limit.rlim_cur))
                                : static_cast<double>(limit.rlim_cur);
  }
  return available;
}

// Why a run of this size would not fit in memory, with what it would need,
// or "" when it would (or the system does not say what it has).
std::string memoryRefusal(const Economy& economy, bool refine, bool withOptimum) {
  // The solver program's address space per type: at 100,000 types its
  // peak, over the relaxation and the first-best, is 5.4 KB a type, with the
  // allocator's padding beside it.
  constexpr double kSolverBytesPerType = 8000.0;
  const double run = runMemoryBytes(economy, refine);
  const double solver = withOptimum ? kSolverBytesPerType * economy.typeCount() : 0.0;
  const double available = availableMemory();
  if (available <= 0.0 || run + solver <= available) {
    return "";
  }
  char text[320];
  std::snprintf(text, sizeof text,
                "%d types would need about %.1f GB of memory (%.1f GB for the run%s%s), and "
                "%.1f GB is available%s",
                economy.typeCount(), (run + solver) / 1e9, run / 1e9,
                refine ? " with the refinement" : "",
                withOptimum ? (", the rest for the optimum's solver program") : "", available / 1e9,
                refine ? "; --no-refinement leaves out the largest tables" : "");
  return text;
}

// Writes the files of a run all or nothing (output/atomic_file.hpp): the
// first failure is the message, "" when every file is in place.
// The files of a run and the summary it prints, all or nothing: every file
// is prepared, then the summary printed to the end (standard output
// flushed), and only then are the files put in place. A run whose files
// cannot be written prints nothing; one whose summary cannot be printed (a
// full disk, a reader gone) leaves every earlier file as it was. 0, or 1
// with the message (standard output's own is main's to print).
int printAndWrite(const std::vector<std::pair<std::filesystem::path, std::string>>& files,
                  const std::string& summary, std::ostream& out, std::ostream& err) {
  OutputFiles output;
  for (const auto& [path, contents] : files) {
    if (std::string failure = output.add(path, contents); !failure.empty()) {
      err << kProgramName << ": cannot write " << printable(failure) << "\n";
      return 1;
    }
  }
  if (const std::string refusal = output.refusal(); !refusal.empty()) {
    err << kProgramName << ": cannot write " << printable(refusal) << "\n";
    return 1;
  }
  out << summary << std::flush;
  if (!out) {
    return 1;
  }
  if (const std::string failure = output.commit(); !failure.empty()) {
    err << kProgramName << ": cannot write " << printable(failure) << "\n";
    return 1;
  }
  return 0;
}

// --sweep: every value run, the files written, a table printed. 0 when every
// value completed, 4 when some failed (their rows say why).
// Where a command's outputs go and in which form its summary is printed.
struct OutputSettings {
  std::string directory = ".";
  bool json = false;
};

int runSweepCommand(const Economy& economy, const std::string& argument,
                    const std::vector<SimpleForm>& best, const SweepSettings& settings,
                    const OutputSettings& output, std::ostream& out, std::ostream& err) {
  const std::string& outputDir = output.directory;
  const bool json = output.json;
  SweepPlanResult parsed = parseSweep(argument, economy);
  if (parsed.error) {
    err << kProgramName << ": --sweep: " << printable(*parsed.error) << "\n";
    return 2;
  }
  parsed.plan.best = best;
  const std::vector<SweepRow> rows = runSweep(economy, parsed.plan, settings);
  std::string chart;
  if (!drawChart(
          "sweep.svg", [&] { return sweepSvg(parsed.plan, rows); }, chart, err)) {
    return 3;
  }
  if (printAndWrite({{std::filesystem::path(outputDir) / "sweep.csv", sweepCsv(parsed.plan, rows)},
                     {std::filesystem::path(outputDir) / "sweep.svg", chart}},
                    json ? sweepJson(parsed.plan, rows) : sweepTable(parsed.plan, rows), out,
                    err) != 0) {
    return 1;
  }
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
  bool noRefinement = false;
  bool refinement = false;
  bool listKeys = false;
  double solverSeconds = kDefaultSolverSeconds;
  double runSeconds = 0.0;
  std::string sweep;
  std::vector<std::string> scheduleFiles;
  int jobs = usableCores();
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
  app.add_option("--schedule", scheduleFiles,
                 "A schedule in force (TOML file) to evaluate beside the optimum: what each type "
                 "does under it, its revenue and welfare, the reform that harms nobody and the "
                 "welfare weights it implies; give it again to compare several")
      ->type_name("FILE")
      ->check(pathValue("the schedule file"));
  std::vector<std::string> bestForms;
  app.add_option("--best", bestForms,
                 "Search the best schedule of a simple form: flat (a rate and a grant), "
                 "brackets:K (K rates, K - 1 thresholds and a grant), power (level, progressivity "
                 "and grant) or schedule:NAME (a schedule in force with its rates and thresholds "
                 "free), within the limits of the economy's [reform]; writes best-FORM.toml, a "
                 "schedule file; give it again for several forms")
      ->type_name("FORM");
  bool limit = false;
  app.add_flag("--limit", limit,
               "Solve the economy again at twice and four times its types and give each "
               "headline figure's limit as the types grow, with the order it converges at and "
               "an error (economies whose types come from a distribution or a smoothed sample)");
  int bootstrapReplicates = 0;
  std::uint64_t seed = 1;
  CLI::Option* bootstrapOption =
      app.add_option("--bootstrap", bootstrapReplicates,
                     "Draw the economy's sample again B times, calibrate and solve each "
                     "replicate as the sample, and give each headline figure's 5th, 50th and "
                     "95th percentiles across them; writes bootstrap.csv and bootstrap.svg "
                     "(economies whose skills come from a sample)")
          ->type_name("B")
          ->check(CLI::Range(kMinReplicates, kMaxReplicates));
  app.add_option("--seed", seed, "The seed the bootstrap's replicates are drawn from")
      ->type_name("SEED")
      ->needs(bootstrapOption)
      ->capture_default_str();
  std::string chartAcross = "income";
  app.add_option("--chart-x", chartAcross,
                 "What the chart's rate panel has across: pre-tax income, or the skill "
                 "percentile of each type (where a Pareto tail and the bottom both show)")
      ->type_name("income|percentile")
      ->check(CLI::IsMember({"income", "percentile"}))
      ->capture_default_str();
  app.add_flag("--json", json, "Print the summary as JSON");
  CLI::Option* sweepOption =
      app.add_option("--sweep", sweep,
                     "Run the economy once for every value of one numeric key: "
                     "KEY=FROM:TO:STEP or KEY=v1,v2,... (KEY as section.key), writing "
                     "sweep.csv and sweep.svg")
          ->type_name("KEY=VALUES");
  app.add_option("--jobs", jobs,
                 "Economies a sweep runs at once (default: the cores this process may use)")
      ->type_name("N")
      ->check(finiteNumber())
      ->check(CLI::Range(1, 1024))
      ->capture_default_str();
  app.get_option("--allocation")->excludes(sweepOption);
  CLI::Option* noRefinementOption = app.add_flag(
      "--no-refinement", noRefinement,
      "Skip the refinement (the local search); the optimum starts from the flat-tax "
      "allocation. By default it runs for economies of up to 300 types, beyond which its "
      "passes grow too many to finish");
  app.add_flag("--refinement", refinement, "Run the refinement whatever the number of types")
      ->excludes(noRefinementOption);
  app.add_flag("--no-optimum", noOptimum,
               "Skip solving the optimum of the same problem and the first-best bound");
  CLI::Option* solverLimitOption =
      app.add_option("--solver-time-limit", solverSeconds,
                     "Seconds the optimum of one economy may take before its solver program is "
                     "stopped and the report says so (default: 600, or 2 ms a type where that "
                     "is more)")
          ->type_name("SECONDS")
          ->check(finiteNumber())
          ->check(CLI::Range(0.001, kMaxSolverSeconds));
  CLI::Option* runLimitOption =
      app.add_option("--time-limit", runSeconds,
                     "Seconds the whole run may take (the flat tax, the refinement, every solve "
                     "and sweep value): past them it stops, says so and writes nothing (exit "
                     "status 5). None by default")
          ->type_name("SECONDS")
          ->check(finiteNumber())
          ->check(CLI::Range(0.001, kMaxSolverSeconds));
  app.add_flag("--keys", listKeys,
               "List every key an economy file may hold, one per line, with its default, "
               "its range and its meaning, and compute nothing");
  app.set_version_flag("--version", std::string(kProgramName) + " " + OPTIMAL_TAX_VERSION);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e, out, err);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e, out, err);
  } catch (const CLI::ParseError& e) {
    // One line, as every refusal: the reason, and where the options are.
    err << kProgramName << ": " << printable(e.what()) << " (--help lists the options)\n";
    return 2;
  }

  if (listKeys) {
    out << keysListing();
    return 0;
  }

  Economy economy = Economy::builtIn();
  ScheduleSource economySource;
  if (!economyFile.empty()) {
    const EconomyFileResult read = readEconomyFile(economyFile);
    if (read.error) {
      err << kProgramName << ": " << printable(*read.error) << "\n";
      return 2;
    }
    economy = read.economy;
    economySource = read.scheduleSource;
  }
  if (solverLimitOption->count() == 0) {
    solverSeconds = defaultSolverSeconds(economy.typeCount());
  }

  // The schedules in force: the economy file's own, then those given.
  std::vector<ScheduleOptions> schedules;
  std::vector<ScheduleSource> scheduleSources;
  if (economy.schedule.given()) {
    schedules.push_back(economy.schedule);
    scheduleSources.push_back(economySource);
  }
  for (const std::string& file : scheduleFiles) {
    const ScheduleFileResult read = readScheduleFile(file, economy);
    if (read.error) {
      err << kProgramName << ": " << printable(*read.error) << "\n";
      return 2;
    }
    schedules.push_back(read.schedule);
    scheduleSources.push_back(read.source);
  }
  if (const std::string clash = scheduleNamesClash(schedules); !clash.empty()) {
    err << kProgramName << ": " << printable(clash) << "\n";
    return 2;
  }
  std::string formsError;
  const std::optional<std::vector<SimpleForm>> forms = parseBestForms(bestForms, formsError);
  if (!forms) {
    err << kProgramName << ": " << printable(formsError) << "\n";
    return 2;
  }
  if (limit) {
    const std::string why = !sweep.empty() ? "--limit refines one economy's types, not a sweep's"
                            : noOptimum    ? "--limit gives the limits of the optimum's figures, "
                                             "and --no-optimum leaves it out"
                                           : gridLimitRefusal(economy);
    if (!why.empty()) {
      err << kProgramName << ": " << printable(why) << "\n";
      return 2;
    }
  }
  if (bootstrapReplicates > 0) {
    if (const std::string why =
            bootstrapProblem(economy, schedules, !noOptimum, limit, !sweep.empty());
        !why.empty()) {
      err << kProgramName << ": --bootstrap: " << printable(why) << "\n";
      return 2;
    }
  }
  if (const std::string why = bestFormsProblem(*forms, schedules, economy); !why.empty()) {
    err << kProgramName << ": " << printable(why) << "\n";
    return 2;
  }
  if (!sweep.empty() && schedules.size() > 1) {
    err << kProgramName << ": --sweep evaluates one schedule in force, and " << schedules.size()
        << " are given\n";
    return 2;
  }
  if (!sweep.empty() && schedules.size() == 1) {
    economy.schedule = schedules.front();
  }
  // A requirement read from a schedule would move with a swept key value
  // by value; sweeps take it as a number.
  if (!sweep.empty() && !economy.government.revenueFrom.empty()) {
    err << kProgramName
        << ": --sweep takes the requirement as government.revenue_per_type, not from a "
           "schedule (government.revenue_from)\n";
    return 2;
  }
  if (const std::string why = requirementFromSchedule(economy, schedules); !why.empty()) {
    err << kProgramName << ": " << printable(why) << "\n";
    return 2;
  }

  const RefinementChoice refinementChoice = noRefinement ? RefinementChoice::Never
                                            : refinement ? RefinementChoice::Always
                                                         : RefinementChoice::WhereItFinishes;
  const bool refine = refinesUnder(refinementChoice, economy);

  // Every output is checked before anything is computed.
  const std::filesystem::path directory(outputDir);
  std::vector<NamedPath> outputs;
  if (sweep.empty()) {
    outputs.push_back({"the chart", directory / kChartFileName});
    for (const ScheduleOptions& schedule : schedules) {
      outputs.push_back({"the chart of schedule \"" + schedule.name + "\"",
                         directory / ("schedule-" + schedule.name + ".svg")});
    }
    for (const SimpleForm& form : *forms) {
      outputs.push_back({"the best schedule of the form " + form.text,
                         directory / (simpleFormFileStem(form) + ".toml")});
    }
    if (bootstrapReplicates > 0) {
      outputs.push_back({"the bootstrap's table", directory / "bootstrap.csv"});
      outputs.push_back({"the bootstrap's chart", directory / "bootstrap.svg"});
    }
  } else {
    outputs.push_back({"the sweep's table", directory / "sweep.csv"});
    outputs.push_back({"the sweep's chart", directory / "sweep.svg"});
  }
  if (!allocationFile.empty()) {
    outputs.push_back({"--allocation", allocationFile});
  }
  if (!economy.skills.calibration.unchosen.empty()) {
    outputs.push_back({"the list of incomes no skill chooses", directory / kUnchosenFileName});
  }
  std::vector<NamedPath> inputs = {{"the economy file", economyFile}};
  auto besideEconomy = [&](const std::string& file) {
    const std::filesystem::path given(file);
    return given.is_absolute() ? given : std::filesystem::path(economyFile).parent_path() / given;
  };
  if (!economy.skills.file.empty()) {
    inputs.push_back({"the skill file", besideEconomy(economy.skills.file)});
  }
  if (economy.calibratedFromIncomes()) {
    inputs.push_back({"the income file", besideEconomy(economy.skills.incomeFile)});
    inputs.push_back({"the schedule the incomes were earned under",
                      besideEconomy(economy.skills.calibrateUnder)});
  }
  for (const std::string& file : scheduleFiles) {
    inputs.push_back({"a schedule file", file});
  }
  for (const ScheduleOptions& schedule : schedules) {
    if (schedule.fromFile()) {
      inputs.push_back({"a schedule's CSV file", schedule.file});
    }
  }
  if (const std::string problem = outputPathsProblem(outputs, inputs); !problem.empty()) {
    err << kProgramName << ": " << printable(problem) << "\n";
    return 2;
  }
  if (runLimitOption->count() > 0) {
    limitRunTime(runSeconds,
                 std::string(kProgramName) + ": the run took longer than its time limit of " +
                     secondsText(runSeconds) +
                     " s (--time-limit) and was stopped; nothing is "
                     "written\n",
                 kTimeLimitStatus);
  }

  if (!sweep.empty()) {
    SweepSettings settings;
    settings.jobs = jobs;
    settings.withOptimum = !noOptimum;
    settings.refinement = refinementChoice;
    settings.solver.limitSeconds = solverSeconds;
    settings.solver.showProgress = ::isatty(STDERR_FILENO) != 0;
    return runSweepCommand(economy, sweep, *forms, settings, OutputSettings{outputDir, json}, out,
                           err);
  }

  if (const std::string tooBig = memoryRefusal(economy, refine, !noOptimum); !tooBig.empty()) {
    err << kProgramName << ": " << tooBig << "\n";
    return 2;
  }
  const auto run = std::make_unique<ModelRun>(economy, refine);
  const RunStatus status = computeModel(*run);
  if (status != RunStatus::Completed) {
    err << kProgramName << ": " << runFailureMessage(*run, status) << "\n";
    // Skills that do not rise are the economy file's to mend, like any value
    // it cannot use.
    return status == RunStatus::SkillsDoNotRise ? 2 : 3;
  }
  if (const std::string figure = firstNonFiniteFigure(*run); !figure.empty()) {
    err << kProgramName << ": the computation gave " << figure
        << " as a value that is not a finite number: the economy lies beyond what double "
           "precision can compute; nothing is written\n";
    return 3;
  }
  std::unique_ptr<OptimumReport> optimum;
  if (!noOptimum) {
    SolverSettings settings;
    settings.limitSeconds = solverSeconds;
    settings.showProgress = ::isatty(STDERR_FILENO) != 0;
    optimum = std::make_unique<OptimumReport>(solveOptimumInSolverProgram(*run, settings));
  }
  std::vector<EvaluatedSchedule> evaluated;
  SolverSettings scheduleSolver;
  scheduleSolver.limitSeconds = solverSeconds;
  scheduleSolver.showProgress = ::isatty(STDERR_FILENO) != 0;
  if (const ScheduleRefusal refused =
          evaluateSchedulesInForce(*run, schedules, optimum ? &scheduleSolver : nullptr, evaluated);
      !refused.why.empty()) {
    err << kProgramName << ": " << scheduleSources[refused.schedule].at(refused.key) << refused.why
        << "; nothing is written\n";
    return 2;
  }
  std::vector<BestScheduleReport> best = bestSchedulesOfRun(*run, *forms, evaluated, optimum.get());
  // The figures at 2N and 4N beside those at N, before the summary takes
  // the schedules.
  std::optional<GridLimit> gridLimit;
  if (limit && optimum) {
    gridLimit = gridLimitOf(*run, *optimum, evaluated, schedules, scheduleSolver);
  }
  // The bands of the figures across replicates of the sample, before the
  // summary takes the schedules.
  std::optional<BootstrapBands> bands;
  if (bootstrapReplicates > 0 && optimum) {
    const Economy sampled = bootstrappedEconomy(economy, schedules);
    BootstrapSettings settings;
    settings.replicates = bootstrapReplicates;
    settings.seed = seed;
    settings.jobs = jobs;
    settings.solver = scheduleSolver;
    bands = bootstrapOf(
        sampled, headlineFigures(*run, *optimum, evaluated),
        optimumRatesAtPercentiles(run->model, RunSchedules{run->n, run->start, run->allocation,
                                                           optimum.get(), run->flatTax.grant}),
        settings);
  }
  // What the files show: the records in the units the economy was given in.
  const ShownRecords shown(*run, optimum.get(), evaluated);
  std::vector<EvaluatedSchedule> bestShown;
  for (const BestScheduleReport& b : best) {
    if (b.found.status != BestScheduleStatus::NoSchedule) {
      bestShown.push_back(bestScheduleInGivenUnits(b, run->moneyScale).shown);
    }
  }
  std::string chart;
  if (!drawChart(
          kChartFileName,
          [&] {
            return scheduleChartSvg(
                shown.run(), shown.optimum(),
                chartAcross == "percentile" ? ChartX::Percentile : ChartX::Income, bestShown);
          },
          chart, err)) {
    return 3;
  }
  std::vector<std::pair<std::filesystem::path, std::string>> files = {
      {std::filesystem::path(outputDir) / kChartFileName, chart}};
  for (const EvaluatedSchedule& e : shown.schedules()) {
    const std::string name = scheduleInForceChartName(e);
    std::string scheduleChart;
    if (!drawChart(
            name, [&] { return scheduleInForceChartSvg(shown.run(), e); }, scheduleChart, err)) {
      return 3;
    }
    files.emplace_back(std::filesystem::path(outputDir) / name, std::move(scheduleChart));
  }
  // The best schedules' columns follow those of the schedules in force.
  std::vector<EvaluatedSchedule> tabled = evaluated;
  for (const BestScheduleReport& b : best) {
    if (b.found.status != BestScheduleStatus::NoSchedule) {
      tabled.push_back(b.shown);
      files.emplace_back(directory / (simpleFormFileStem(b.found.form) + ".toml"),
                         bestScheduleFile(bestScheduleInGivenUnits(b, run->moneyScale)));
    }
  }
  if (!allocationFile.empty()) {
    files.emplace_back(allocationFile, allocationCsv(*run, optimum.get(), tabled));
  }
  if (bands) {
    std::string bandChart;
    if (!drawChart(
            "bootstrap.svg", [&] { return bootstrapChartSvg(*bands, economy.typeCount()); },
            bandChart, err)) {
      return 3;
    }
    files.emplace_back(directory / "bootstrap.csv", bootstrapCsv(*bands));
    files.emplace_back(directory / "bootstrap.svg", std::move(bandChart));
  }
  if (!economy.skills.calibration.unchosen.empty()) {
    files.emplace_back(std::filesystem::path(outputDir) / kUnchosenFileName,
                       unchosenIncomesCsv(economy.skills.calibration));
  }
  ScheduleSummary summary = summarize(*run, optimum.get());
  attachSchedules(summary, std::move(evaluated));
  attachBestSchedules(summary, std::move(best));
  if (gridLimit) {
    attachGridLimit(summary, std::move(*gridLimit));
  }
  if (bands) {
    attachBootstrap(summary, std::move(*bands));
  }
  summaryInGivenUnits(summary, *run);
  if (!refine && refinementChoice == RefinementChoice::WhereItFinishes &&
      refinementDoesNotApply(run->model).empty()) {
    summary.refinementNotRun = skippedByDefaultBecause(economy);
  }
  if (printAndWrite(files, json ? summaryJson(summary) : summaryTable(summary), out, err) != 0) {
    return 1;
  }
  if (const std::string missing = missingSolverProgram(!noOptimum); !missing.empty()) {
    err << missing;
    return kSolverMissingStatus;
  }
  return 0;
}

}  // namespace optimal_tax
