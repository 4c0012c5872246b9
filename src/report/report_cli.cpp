#include "report/report_cli.hpp"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "app/run_model.hpp"
#include "output/result_file.hpp"
#include "report/allocation_table.hpp"
#include "report/economy_file.hpp"
#include "report/schedule_chart.hpp"
#include "report/summary.hpp"
#include "report/summary_format.hpp"

#ifndef OPTIMAL_TAX_VERSION
#define OPTIMAL_TAX_VERSION "unknown"
#endif

namespace optimal_tax {

namespace {

constexpr const char* kProgramName = "optimal-tax-report";

// Writes a file, creating its directory if missing, all or nothing.
// Empty on success, otherwise the reason.
std::string writeOutput(const std::filesystem::path& path, const std::string& contents) {
  std::error_code error;
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), error);
  }
  if (error) {
    return error.message();
  }
  const WriteOutcome outcome = replaceFileContents(path, contents);
  return outcome.ok ? std::string() : outcome.reason;
}

}  // namespace

int runReport(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app{
      "Computes the optimal income tax schedule of an economy (the built-in one unless "
      "--economy names a file), draws it into schedule.svg and prints a summary of how good "
      "it is.",
      kProgramName};
  std::string outputDir = ".";
  std::string economyFile;
  std::string allocationFile;
  bool json = false;
  app.add_option("--economy", economyFile, "Economy file (TOML) to run instead of the built-in one")
      ->type_name("FILE");
  app.add_option("--output-dir", outputDir, "Directory to write schedule.svg into")
      ->type_name("DIR")
      ->capture_default_str();
  app.add_option("--allocation", allocationFile,
                 "Also write every type's bundle as a CSV table to this file")
      ->type_name("FILE.csv");
  app.add_flag("--json", json, "Print the summary as JSON");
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

  const auto run = std::make_unique<RunTables>(economy);
  const RunStatus status = computeModel(*run);
  if (status != RunStatus::Completed) {
    err << kProgramName << ": " << runFailureMessage(*run, status) << "\n";
    return 3;
  }
  const std::filesystem::path chartPath = std::filesystem::path(outputDir) / kChartFileName;
  std::string failure = writeOutput(chartPath, scheduleChartSvg(*run));
  if (!failure.empty()) {
    err << kProgramName << ": cannot write " << chartPath << ": " << failure << "\n";
    return 1;
  }
  if (!allocationFile.empty()) {
    failure = writeOutput(allocationFile, allocationCsv(*run));
    if (!failure.empty()) {
      err << kProgramName << ": cannot write " << std::filesystem::path(allocationFile) << ": "
          << failure << "\n";
      return 1;
    }
  }
  const ScheduleSummary summary = summarize(*run);
  out << (json ? summaryJson(summary) : summaryTable(summary));
  return 0;
}

}  // namespace optimal_tax
