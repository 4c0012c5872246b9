// The samples of output in the README and the pages of docs/ are what the
// programs print: every block marked as a sample is produced again by its
// command and compared, so that no page can go stale.
//
//   <!-- sample: optimal-tax-report ARGS -->                 standard output, exit 0
//   <!-- sample (standard error, exit 2): optimal-tax-report ARGS -->
//   <!-- sample: rows of Vandrope(1971).txt -->              the result file, "..." for
//                                                              rows left out
//
// followed by a ```text block. OUT in ARGS stands for a scratch directory,
// EXAMPLES for the examples folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/scratch_directory.hpp"

namespace optimal_tax {
namespace {

namespace fs = std::filesystem;

struct Sample {
  std::string page;
  int line = 0;
  std::string marker;  // what follows "sample" in the marker
  std::string text;    // the block, each line ending in a newline
};

std::vector<Sample> samplesIn(const fs::path& page) {
  std::vector<Sample> samples;
  std::ifstream in(page);
  const std::regex marker(R"(^<!-- sample(.*) -->$)");
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::smatch match;
    if (!std::regex_match(line, match, marker)) {
      continue;
    }
    Sample sample{page.filename().string(), number, match[1], ""};
    std::getline(in, line);
    ++number;
    EXPECT_EQ(line, "```text") << sample.page << ":" << number << ": a sample is a text block";
    while (std::getline(in, line) && line != "```") {
      ++number;
      sample.text += line + "\n";
    }
    ++number;
    samples.push_back(sample);
  }
  return samples;
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> result;
  for (std::string word; in >> word;) {
    result.push_back(word);
  }
  return result;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    result.push_back(line);
  }
  return result;
}

using Pages = testing::ScratchDirectory;

// The result file's rows: the sample's first and last rows are the file's,
// and the rows between appear in order, "..." standing for rows left out.
void expectRowsOfTheResultFile(const Sample& sample, const fs::path& dir) {
  const testing::Finished run = testing::runProcess(OPTIMAL_TAX_PROGRAM, dir);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> file = lines(testing::readFile(dir / "Vandrope(1971).txt"));
  const std::vector<std::string> shown = lines(sample.text);
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(shown[0], "Vandroope(1971)の追試") << "the title, shown in UTF-8";
  EXPECT_EQ(shown[1], "課税前所得,限界税率") << "the heading, shown in UTF-8";
  std::size_t at = 2;
  bool skipping = false;
  for (std::size_t k = 2; k < shown.size(); ++k) {
    if (shown[k] == "...") {
      skipping = true;
      continue;
    }
    while (skipping && at < file.size() && file[at] != shown[k]) {
      ++at;
    }
    ASSERT_LT(at, file.size()) << sample.page << ":" << sample.line << ": " << shown[k];
    EXPECT_EQ(file[at], shown[k]) << sample.page << ":" << sample.line;
    ++at;
    skipping = false;
  }
  EXPECT_EQ(at, file.size()) << "the sample's last row is the file's last";
}

TEST_F(Pages, EverySampleIsWhatTheProgramsPrint) {
  const fs::path source = OPTIMAL_TAX_SOURCE_DIR;
  std::vector<fs::path> pages = {source / "README.md"};
  for (const auto& entry : fs::directory_iterator(source / "docs")) {
    if (entry.path().extension() == ".md") {
      pages.push_back(entry.path());
    }
  }
  int compared = 0;
  const std::regex command(R"(^( \(standard error, exit (\d+)\))?: optimal-tax-report(.*)$)");
  // Every sample's run, each with an output directory of its own, so that
  // a few run at once.
  struct Job {
    std::string where;
    std::vector<std::string> args;
    int status;
    bool onStandardError;
    std::string expected;
  };
  std::vector<Job> jobs;
  for (const fs::path& page : pages) {
    for (const Sample& sample : samplesIn(page)) {
      const std::string where = sample.page + ":" + std::to_string(sample.line);
      ++compared;
      if (sample.marker == ": rows of Vandrope(1971).txt") {
        expectRowsOfTheResultFile(sample, dir_);
        continue;
      }
      std::smatch match;
      ASSERT_TRUE(std::regex_match(sample.marker, match, command))
          << where << ": " << sample.marker;
      const bool onStandardError = match[1].matched;
      Job job{where, {}, onStandardError ? std::stoi(match[2]) : 0, onStandardError, sample.text};
      const fs::path out = dir_ / ("out-" + std::to_string(jobs.size()));
      for (std::string word : words(match[3])) {
        if (word == "OUT") {
          word = out.string();
        }
        if (word.rfind("EXAMPLES/", 0) == 0) {
          word = std::string(OPTIMAL_TAX_EXAMPLES_DIR) + word.substr(8);
        }
        job.args.push_back(word);
      }
      jobs.push_back(std::move(job));
    }
  }
  // Up to four at once, each collected in turn.
  struct Started {
    pid_t pid;
    int outFd;
    int errFd;
  };
  std::vector<Started> started;
  constexpr std::size_t kAtOnce = 4;
  auto start = [&](const Job& job) {
    testing::ChildOptions options;
    options.args = job.args;
    Started s{-1, -1, -1};
    s.pid = testing::startProcess(OPTIMAL_TAX_REPORT_PROGRAM, dir_, options, s.outFd, s.errFd);
    started.push_back(s);
  };
  for (std::size_t k = 0; k < jobs.size() && k < kAtOnce; ++k) {
    start(jobs[k]);
  }
  for (std::size_t k = 0; k < jobs.size(); ++k) {
    const Started& s = started[k];
    ASSERT_GE(s.pid, 0) << jobs[k].where;
    const testing::Finished run = testing::finish(s.pid, s.outFd, s.errFd);
    if (k + kAtOnce < jobs.size()) {
      start(jobs[k + kAtOnce]);
    }
    const Job& job = jobs[k];
    EXPECT_EQ(run.status, job.status) << job.where << ": " << run.err;
    EXPECT_EQ(job.onStandardError ? run.err : run.out, job.expected) << job.where;
  }
  EXPECT_GE(compared, 5) << "the README and docs show at least these samples";
}

}  // namespace
}  // namespace optimal_tax
