#include "report/report_cli.hpp"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "app/run_model.hpp"
#include "output/result_file.hpp"
#include "report/schedule_chart.hpp"
#include "report/summary.hpp"
#include "report/summary_format.hpp"

#ifndef OPTIMAL_TAX_VERSION
#define OPTIMAL_TAX_VERSION "unknown"
#endif

namespace optimal_tax {

namespace {

constexpr const char* kProgramName = "optimal-tax-report";

// Writes the chart, creating its directory if missing, all or nothing.
// Empty on success, otherwise the reason.
std::string writeChart(const std::filesystem::path& chartPath, const std::string& svg) {
  std::error_code error;
  std::filesystem::create_directories(chartPath.parent_path(), error);
  if (error) {
    return error.message();
  }
  const WriteOutcome outcome = replaceFileContents(chartPath, svg);
  return outcome.ok ? std::string() : outcome.reason;
}

}  // namespace

int runReport(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app{
      "Computes the optimal income tax schedule of the built-in economy, draws it into "
      "schedule.svg and prints a summary of how good it is.",
      kProgramName};
  std::string outputDir = ".";
  bool json = false;
  app.add_option("--output-dir", outputDir, "Directory to write schedule.svg into")
      ->type_name("DIR")
      ->capture_default_str();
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

  const auto run = std::make_unique<RunTables>();
  computeModel(*run);
  const std::filesystem::path chartPath = std::filesystem::path(outputDir) / kChartFileName;
  const std::string failure = writeChart(chartPath, scheduleChartSvg(*run));
  if (!failure.empty()) {
    err << kProgramName << ": cannot write " << chartPath << ": " << failure << "\n";
    return 1;
  }
  const ScheduleSummary summary = summarize(*run);
  out << (json ? summaryJson(summary) : summaryTable(summary));
  return 0;
}

}  // namespace optimal_tax
