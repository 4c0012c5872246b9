// The program as a user runs it: a real process in a real directory.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.hpp"
#include "support/scratch_directory.hpp"

namespace {

namespace fs = std::filesystem;

// The program under test and its expected result file are paths set by the build; kFileName is the
// single entry every successful run leaves in its scratch directory.
const fs::path kProgram = OPTIMAL_TAX_PROGRAM;
const fs::path kGolden = OPTIMAL_TAX_GOLDEN_FILE;
const char* const kFileName = "Vandrope(1971).txt";

using optimal_tax::testing::readFile;

using optimal_tax::testing::ChildOptions;
using optimal_tax::testing::Finished;

// Runs the program once in dir with exactly these arguments and environment and returns how it
// finished; sizeLimit goes unchanged into the child's fileSizeLimit, and the default of -1 is what
// every test but the file-size one passes.
Finished runProgram(const fs::path& dir, std::vector<std::string> args,
                    std::vector<std::string> environment, long sizeLimit = -1) {
  ChildOptions options;
  options.args = std::move(args);
  options.environment = std::move(environment);
  options.fileSizeLimit = sizeLimit;
  return optimal_tax::testing::runProcess(kProgram, dir, options);
}

using Program = optimal_tax::testing::ScratchDirectory;

// All three cases share one scratch directory, so later runs overwrite the file of earlier ones;
// each run must still leave exactly one entry, byte for byte the golden file.
TEST_F(Program, WritesTheGoldenFileSilentlyWhateverItIsGiven) {
  struct Case {
    const char* why;
    std::vector<std::string> args;
    std::vector<std::string> environment;
  };
  const Case cases[] = {
      {"no arguments, empty environment", {}, {}},
      {"arguments are ignored", {"--help", "-x", "out.txt"}, {"LANG=ja_JP.SJIS"}},
      {"locale and format settings are ignored",
       {},
       {"LC_ALL=de_DE.UTF-8", "LC_NUMERIC=de_DE.UTF-8", "TZ=Asia/Tokyo", "HOME=/nonexistent"}},
  };
  const std::string golden = readFile(kGolden);
  // An empty golden file would make every comparison below meaningless, so the test stops here.
  ASSERT_FALSE(golden.empty()) << kGolden;
  for (const Case& c : cases) {
    const Finished run = runProgram(dir_, c.args, c.environment);
    EXPECT_EQ(run.status, 0) << c.why;
    EXPECT_EQ(run.out, "") << c.why;
    EXPECT_EQ(run.err, "") << c.why;
    EXPECT_EQ(entries(), std::vector<std::string>{kFileName}) << c.why;
    // Comparing with == inside EXPECT_TRUE reports the failing case without printing both whole
    // files.
    EXPECT_TRUE(readFile(dir_ / kFileName) == golden) << c.why;
  }
}

TEST_F(Program, AFileSizeLimitFailsLoudlyAndKeepsTheEarlierFile) {
  const std::string earlier = "an earlier result\r\n";
  // The earlier file is written in binary with a CRLF ending, so any rewrite, even a partial one,
  // shows up in the exact comparison below.
  std::ofstream(dir_ / kFileName, std::ios::binary) << earlier;
  const Finished run = runProgram(dir_, {}, {}, 0);
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find(kFileName), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("too large"), std::string::npos) << run.err;
  // One line means the only newline is the last character; a message with no newline fails as
  // well.
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
  EXPECT_EQ(readFile(dir_ / kFileName), earlier);
  EXPECT_EQ(entries(), std::vector<std::string>{kFileName}) << "no partial file left";
}

TEST_F(Program, ADirectoryInTheWayFailsLoudly) {
  fs::create_directory(dir_ / kFileName);
  const Finished run = runProgram(dir_, {}, {});
  // The exit status must be exactly 1, and the directory must survive untouched.
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(kFileName), std::string::npos) << run.err;
  EXPECT_TRUE(fs::is_directory(dir_ / kFileName));
  EXPECT_EQ(entries(), std::vector<std::string>{kFileName});
}

TEST_F(Program, AStoppedRunLeavesNoTemporaryFileAndEndsAsTheSignal) {
  // Runs stopped by the signals a user or a system sends at moments seen
  // from outside: once the process has become the program (it computes), and
  // once it has its new file open in the directory (it writes). Each ends as
  // the signal would, or had already finished, and no hidden temporary file
  // is ever left.
  using optimal_tax::testing::catchMoment;
  const std::string golden = readFile(kGolden);
  const int signals[] = {SIGTERM, SIGINT, SIGHUP};
  int stopped = 0;
  // Run % 3 picks the signal and run % 2 the moment, so the pattern repeats every six runs and
  // each signal is sent at both moments, ten times per pair across the 60 runs.
  for (int run = 0; run < 60; ++run) {
    const int signal = signals[run % 3];
    const bool whileWriting = run % 2 == 1;
    int outFd = -1;
    int errFd = -1;
    const pid_t child = optimal_tax::testing::startProcess(kProgram, dir_, {}, outFd, errFd);
    ASSERT_GT(child, 0);
    catchMoment(child, [&] {
      return whileWriting ? !optimal_tax::testing::fileOpenUnder(child, dir_).empty()
                          : optimal_tax::testing::hasBecome(child, kProgram);
    });
    ::kill(child, signal);
    const Finished finished = optimal_tax::testing::finish(child, outFd, errFd);
    // A signal that arrives after the program has exited kills nothing; such a run must have ended
    // with status 0.
    if (finished.signal != 0) {
      ++stopped;
      EXPECT_EQ(finished.signal, signal) << "run " << run;
    } else {
      EXPECT_EQ(finished.status, 0) << "run " << run << ": " << finished.err;
    }
    for (const std::string& name : entries()) {
      ASSERT_EQ(name, kFileName) << "run " << run << " left " << name;
    }
    // A file that is present must be the complete golden file, never a partly written one.
    if (fs::exists(dir_ / kFileName)) {
      ASSERT_EQ(readFile(dir_ / kFileName), golden) << "run " << run;
    }
  }
  // If no run was ever stopped, the loop tested nothing about interruption.
  EXPECT_GT(stopped, 0) << "runs stopped while they computed";
}

TEST_F(Program, TheRenameIsMadeDurableBySyncingTheDirectory) {
  // Seen from the outside with strace: after the file is renamed into place,
  // the directory holding it is opened and synced.
  if (::access("/usr/bin/strace", X_OK) != 0) {
    GTEST_SKIP() << "strace is not installed (scripts/install-deps.sh installs it)";
  }
  ChildOptions options;
  options.wrapper = "/usr/bin/strace";
  // -f follows child processes; only opening, renaming and syncing calls are traced, which keeps
  // the trace small enough to scan line by line.
  options.wrapperArgs = {"-f", "-o", (dir_ / "trace").string(), "-e",
                         "trace=openat,rename,renameat,renameat2,fsync,fdatasync"};
  options.environment = {"ASAN_OPTIONS=detect_leaks=0"};  // the leak checker cannot run traced
  const Finished run = optimal_tax::testing::runProcess(kProgram, dir_, options);
  ASSERT_EQ(run.status, 0) << run.err;
  std::ifstream trace(dir_ / "trace");
  bool renamed = false;
  std::string directoryFd;
  bool synced = false;
  // The scan looks for a successful rename that mentions the file, then an openat with O_DIRECTORY
  // after it, then fsync on that descriptor; each later directory open replaces the recorded one.
  for (std::string line; std::getline(trace, line);) {
    if (line.find("rename") != std::string::npos && line.find(kFileName) != std::string::npos &&
        line.find("= 0") != std::string::npos) {
      renamed = true;
    } else if (renamed && line.find("openat(") != std::string::npos &&
               line.find("O_DIRECTORY") != std::string::npos) {
      // The descriptor is the text after the last "= ": a line ending "= 3" makes the scan look
      // for "fsync(3)".
      directoryFd = line.substr(line.rfind("= ") + 2);
    } else if (renamed && !directoryFd.empty() &&
               line.find("fsync(" + directoryFd + ")") != std::string::npos) {
      // Only an fsync that returned 0 counts as synced.
      synced = line.find("= 0") != std::string::npos;
    }
  }
  EXPECT_TRUE(renamed) << "the result file is renamed into place";
  EXPECT_FALSE(directoryFd.empty()) << "the directory is opened after the rename";
  EXPECT_TRUE(synced) << "and synced";
}

TEST_F(Program, RunningOutOfMemoryIsReportedInOneLine) {
  if (optimal_tax::testing::kUnderAddressSanitizer) {
    GTEST_SKIP() << "AddressSanitizer reserves far more address space than these limits";
  }
  const std::string earlier = "an earlier result\r\n";
  std::ofstream(dir_ / kFileName, std::ios::binary) << earlier;
  // The callback checks that the earlier file is intact, and reported must be positive, so at
  // least one limit has to produce the expected one-line message.
  const int reported = optimal_tax::testing::runUnderGrowingMemoryLimits(
      kProgram, dir_, "optimal-tax: out of memory: cannot compute the tax schedule\n",
      [&] { EXPECT_EQ(readFile(dir_ / kFileName), earlier) << "the earlier file is intact"; });
  EXPECT_GT(reported, 0) << "some limit lets the program start but not finish";
}

}  // namespace
