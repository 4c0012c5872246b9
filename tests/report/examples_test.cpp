// Every economy shipped in examples/, run as a user runs it: the budget
// holds, no type would rather have another type's bundle that it could earn,
// and the refinement never does worse than the flat tax it starts from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "model/schedule_measures.hpp"
#include "pipeline/model_run.hpp"
#include "report/economy_file.hpp"
#include "report/summary.hpp"

namespace optimal_tax {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> exampleFiles() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(OPTIMAL_TAX_EXAMPLES_DIR)) {
    if (entry.path().extension() == ".toml") {
      files.push_back(entry.path());
    }
  }
  return files;
}

// What every completed run must satisfy, whatever its economy.
void expectSoundSchedule(const ModelRun& run, const std::string& label) {
  const ScheduleSummary s = summarize(run);
  const double n = static_cast<double>(s.typeCount);
  EXPECT_NEAR(s.revenueBefore, s.requiredRevenue, 1e-9 * n) << label << ": flat-tax budget";
  EXPECT_NEAR(s.revenueAfter, s.requiredRevenue, 1e-9 * n) << label << ": refined budget";
  EXPECT_LE(s.anyViolation, 0.0) << label << ": some type envies another";
  EXPECT_GE(s.refinedWelfare, s.flatWelfare) << label;
  EXPECT_TRUE(std::isfinite(s.refinedWelfare)) << label;
  // The fast all-pairs check is the scan of every pair, on both schedules.
  const Preferences& preferences = *run.model.preferences;
  for (const Allocation* x : {&run.start, &run.allocation}) {
    EXPECT_EQ(largestViolationBySingleCrossing(*x, run.n, preferences),
              largestViolation(*x, run.n, preferences, run.economy.typeCount()))
        << label;
  }
}

TEST(Examples, EveryExampleRunsToASoundSchedule) {
  const std::vector<fs::path> files = exampleFiles();
  ASSERT_GE(files.size(), 5u);
  for (const fs::path& file : files) {
    const EconomyFileResult read = readEconomyFile(file);
    ASSERT_FALSE(read.error.has_value()) << *read.error;
    // Refined where the report refines by default: economies of up to 300
    // types.
    const bool refine = refinesUnder(RefinementChoice::WhereItFinishes, read.economy);
    const auto run = std::make_unique<ModelRun>(read.economy, refine);
    ASSERT_EQ(computeModel(*run), RunStatus::Completed) << file;
    // The refinement converges wherever it runs and applies (equal masses, a sum).
    EXPECT_EQ(run->refinement.status, refine && refinementDoesNotApply(run->model).empty()
                                          ? RefineStatus::StepBelowMinimum
                                          : RefineStatus::NotRun)
        << file;
    // Economies that describe a distribution place their types exactly; the
    // built-in one, tabulated, is told how far its types miss. Those with a
    // Pareto tail on fewer than 10,000 types are told that the top's
    // figures still move with the number of types; nothing else is said.
    std::vector<std::string> warnings = runWarnings(*run);
    const SkillOptions& skills = read.economy.skills;
    const bool tail = skills.paretoTailIndex > 0.0 || skills.tailFrom > 0.0;
    const auto tailWarning = std::find_if(warnings.begin(), warnings.end(), [](const auto& w) {
      return w.rfind("the skills have a Pareto tail and the economy ", 0) == 0;
    });
    EXPECT_EQ(tailWarning != warnings.end(), tail && read.economy.typeCount() < 10000) << file;
    if (tailWarning != warnings.end()) {
      warnings.erase(tailWarning);
    }
    if (file.filename() == "built-in.toml") {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_NE(warnings[0].find("tabulated skills of 38 of 100 types miss"), std::string::npos);
    } else {
      EXPECT_TRUE(warnings.empty()) << file << ": " << warnings.front();
    }
    expectSoundSchedule(*run, file.filename().string());
  }
}

TEST(Examples, StrongInequalityAversionWithAThousandTypesRunsAndRefines) {
  Economy economy;
  economy.skills.types = 1000;
  economy.welfare = WelfareOptions{WelfareCriterion::InequalityAverse, 8.0, {}};
  economy.flatTax.rateTo = 0.6;
  ASSERT_FALSE(economy.validate().has_value());
  const auto run = std::make_unique<ModelRun>(economy);
  ASSERT_EQ(computeModel(*run), RunStatus::Completed);
  EXPECT_EQ(run->flatTaxResult.status, FlatTaxStatus::Chosen);
  EXPECT_LT(run->flatTax.welfare, -999.0) << "far below the old marker, and still a welfare";
  EXPECT_GT(run->refinement.passes, 100);
  EXPECT_EQ(run->refinement.status, RefineStatus::StepBelowMinimum);
  const ScheduleSummary s = summarize(*run);
  EXPECT_GT(s.refinedWelfare, s.flatWelfare) << "the refinement improves on the flat tax";
  expectSoundSchedule(*run, "1,000 averse types");
}

}  // namespace
}  // namespace optimal_tax

namespace optimal_tax {
namespace {

std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Examples, EveryFileUnderExamplesIsReferencedByTheDocsOrAnotherExample) {
  // A file nobody names is an accident (an output table left behind), not an
  // example: each must be named, by its path below examples/, in the README,
  // a page of docs/ or another example.
  const std::filesystem::path source = OPTIMAL_TAX_SOURCE_DIR;
  const std::filesystem::path examples = OPTIMAL_TAX_EXAMPLES_DIR;
  std::vector<std::filesystem::path> readers = {source / "README.md"};
  for (const auto& entry : std::filesystem::directory_iterator(source / "docs")) {
    if (entry.path().extension() == ".md") {
      readers.push_back(entry.path());
    }
  }
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(examples)) {
    if (entry.is_regular_file()) {
      files.push_back(entry.path());
      readers.push_back(entry.path());
    }
  }
  ASSERT_GE(files.size(), 10u);
  for (const std::filesystem::path& file : files) {
    const std::string name = file.lexically_relative(examples).generic_string();
    bool named = false;
    for (const std::filesystem::path& reader : readers) {
      named = named || (reader != file && fileText(reader).find(name) != std::string::npos);
    }
    EXPECT_TRUE(named) << "examples/" << name << " is named nowhere";
  }
}

}  // namespace
}  // namespace optimal_tax
