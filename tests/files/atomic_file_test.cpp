// The all-or-nothing writer under real faults: a process stopped by a signal
// while it writes, a directory the run had to create.
#include "files/atomic_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch_directory.hpp"

namespace optimal_tax {
namespace {

namespace fs = std::filesystem;
using testing::readFile;

// The file a process has open in dir, as the kernel names it (an unnamed
// file reads "dir/#inode (deleted)"), or "" while it has none.
std::string openFileIn(pid_t pid, const fs::path& dir) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code ignored;
    const std::string target = fs::read_symlink(entry.path(), ignored).string();
    if (target.rfind(dir.string() + "/", 0) == 0) {
      return target;
    }
  }
  return "";
}

// Starts a child that writes 64 MB to dir/big.txt, and waits until it has
// its new file open: it is then writing.
pid_t startLongWrite(const fs::path& dir, TemporaryFile how, std::string& openFile) {
  const pid_t child = ::fork();
  if (child == 0) {
    removeTemporariesOnSignals();
    const std::string contents(64u << 20, 'x');
    replaceFileContents(dir / "big.txt", contents, how);
    ::_exit(0);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((openFile = openFileIn(child, dir)).empty() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return child;
}

using AtomicFile = testing::ScratchDirectory;

TEST_F(AtomicFile, AFileBeingWrittenHasNoNameSoAKilledRunLeavesNothing) {
  std::ofstream(dir_ / "big.txt") << "the earlier file";
  std::string openFile;
  const pid_t child = startLongWrite(dir_, TemporaryFile::UnnamedWherePossible, openFile);
  ASSERT_NE(openFile, "") << "the writer never opened its file";
  EXPECT_NE(openFile.find("(deleted)"), std::string::npos) << openFile;
  EXPECT_EQ(entries(), std::vector<std::string>{"big.txt"}) << "no temporary name while writing";
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(entries(), std::vector<std::string>{"big.txt"});
  EXPECT_EQ(readFile(dir_ / "big.txt"), "the earlier file");
}

TEST_F(AtomicFile, ACaughtSignalRemovesTheTemporaryFileAndEndsAsThatSignal) {
  // The named way (systems without unnamed files) shows a hidden temporary
  // file while it writes; SIGTERM, SIGINT and SIGHUP each remove it.
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    std::string openFile;
    const pid_t child = startLongWrite(dir_, TemporaryFile::Named, openFile);
    ASSERT_NE(openFile, "") << "the writer never opened its file";
    EXPECT_NE(openFile.find(".big.txt."), std::string::npos) << openFile;
    ::kill(child, signal);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "signal " << signal;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_TRUE(entries().empty()) << "signal " << signal << " left " << entries().front();
  }
}

TEST_F(AtomicFile, BothWaysWriteTheSameBytesWithTheUsualPermissions) {
  for (TemporaryFile how : {TemporaryFile::UnnamedWherePossible, TemporaryFile::Named}) {
    const WriteOutcome outcome = replaceFileContents(dir_ / "out.txt", "bytes\r\n", how);
    ASSERT_TRUE(outcome.ok) << outcome.reason;
    EXPECT_EQ(readFile(dir_ / "out.txt"), "bytes\r\n");
    EXPECT_EQ(entries(), std::vector<std::string>{"out.txt"});
    const auto permissions = fs::status(dir_ / "out.txt").permissions();
    EXPECT_NE(permissions & fs::perms::others_read, fs::perms::none) << "not left private";
  }
}

TEST_F(AtomicFile, CreatedDirectoriesAreRemovedOnFailureAndNothingElse) {
  fs::create_directories(dir_ / "kept");
  CreatedDirectories created;
  ASSERT_EQ(created.create(dir_ / "kept" / "new" / "deeper"), "");
  EXPECT_TRUE(fs::is_directory(dir_ / "kept" / "new" / "deeper"));
  created.removeAll();
  EXPECT_FALSE(fs::exists(dir_ / "kept" / "new"));
  EXPECT_TRUE(fs::is_directory(dir_ / "kept")) << "what was there before stays";

  CreatedDirectories succeeded;
  ASSERT_EQ(succeeded.create(dir_ / "made"), "");
  succeeded.keep();
  EXPECT_TRUE(fs::is_directory(dir_ / "made"));

  std::ofstream(dir_ / "file") << "x";
  CreatedDirectories blocked;
  EXPECT_NE(blocked.create(dir_ / "file" / "sub"), "") << "a path through a file";
}

TEST_F(AtomicFile, ARunThatLosesTheRaceToCreateADirectoryCarriesOn) {
  // Many runs into one output directory that does not exist yet, all at
  // once: whichever makes a directory first, it is there for the others,
  // and no run fails for finding it made. The one that made it removes
  // only what it made.
  constexpr int kRuns = 32;
  for (int round = 0; round < 20; ++round) {
    const fs::path target = dir_ / ("round" + std::to_string(round)) / "a" / "b" / "c";
    std::vector<std::string> failures(kRuns);
    std::vector<std::thread> runs;
    for (int k = 0; k < kRuns; ++k) {
      runs.emplace_back([&, k] {
        CreatedDirectories created;
        failures[static_cast<std::size_t>(k)] = created.create(target);
        created.keep();
      });
    }
    for (std::thread& run : runs) {
      run.join();
    }
    for (int k = 0; k < kRuns; ++k) {
      ASSERT_EQ(failures[static_cast<std::size_t>(k)], "") << "round " << round << ", run " << k;
    }
    EXPECT_TRUE(fs::is_directory(target));
  }
}

TEST_F(AtomicFile, ADevicePipeOrLinkToOneIsNeverReplacedByAFile) {
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  fs::create_symlink("/dev/null", dir_ / "null-link");
  for (const fs::path& target : {fs::path("/dev/null"), dir_ / "pipe", dir_ / "null-link"}) {
    OutputFiles files;
    ASSERT_EQ(files.add(target, "bytes"), "") << target;
    EXPECT_NE(files.commit().find("not a regular file"), std::string::npos) << target;
  }
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_TRUE(fs::is_fifo(dir_ / "pipe"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "null-link"));
}

TEST_F(AtomicFile, ATargetOfTheLongestNameIsWritten) {
  // The hidden temporary name carries as much of the target's name as fits.
  const std::string name = std::string(251, 'n') + ".csv";
  ASSERT_EQ(name.size(), 255u);
  EXPECT_TRUE(replaceFileContents(dir_ / name, "a,b\n").ok);
  EXPECT_EQ(readFile(dir_ / name), "a,b\n");
  EXPECT_TRUE(replaceFileContents(dir_ / name, "c,d\n", TemporaryFile::Named).ok);
  EXPECT_EQ(readFile(dir_ / name), "c,d\n");
}

}  // namespace
}  // namespace optimal_tax

namespace optimal_tax {
namespace {

using OutputFilesTogether = testing::ScratchDirectory;

TEST_F(OutputFilesTogether, ARenameThatFailsAfterAnotherPutsTheEarlierFileBack) {
  // Two outputs in two directories, an older table in the first. The
  // second directory disappears between writing and committing (its new
  // file, unnamed until then, can no longer be named there): the first file
  // was already in place, and must be the old table again, with no hidden
  // file left beside it.
  const fs::path first = dir_ / "a" / "table.csv";
  const fs::path second = dir_ / "b" / "chart.svg";
  fs::create_directories(first.parent_path());
  std::ofstream(first) << "old table\n";
  {
    OutputFiles files;
    ASSERT_EQ(files.add(first, "new table\n"), "");
    ASSERT_EQ(files.add(second, "<svg/>\n"), "");
    if (::rmdir(second.parent_path().c_str()) != 0) {
      GTEST_SKIP() << "this file system names temporary files from the start";
    }
    const std::string failure = files.commit();
    EXPECT_NE(failure.find("chart.svg"), std::string::npos) << failure;
  }
  EXPECT_EQ(readFile(first), "old table\n");
  EXPECT_EQ(entries(first.parent_path()), std::vector<std::string>{"table.csv"});

  // Where nothing stood, a file put in place before the failure goes again.
  fs::remove(first);
  {
    OutputFiles files;
    ASSERT_EQ(files.add(first, "new table\n"), "");
    ASSERT_EQ(files.add(second, "<svg/>\n"), "");
    ASSERT_EQ(::rmdir(second.parent_path().c_str()), 0);
    EXPECT_NE(files.commit(), "");
  }
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(entries(first.parent_path()).empty());

  // And when every rename succeeds, the new files stand alone.
  std::ofstream(first) << "old table\n";
  {
    OutputFiles files;
    ASSERT_EQ(files.add(first, "new table\n"), "");
    ASSERT_EQ(files.add(second, "<svg/>\n"), "");
    EXPECT_EQ(files.commit(), "");
  }
  EXPECT_EQ(readFile(first), "new table\n");
  EXPECT_EQ(readFile(second), "<svg/>\n");
  EXPECT_EQ(entries(first.parent_path()), std::vector<std::string>{"table.csv"});
}

}  // namespace
}  // namespace optimal_tax
