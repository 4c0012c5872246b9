// The all-or-nothing writer under real faults: a process stopped by a signal
// while it writes, a directory the run had to create.
#include "files/atomic_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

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

}  // namespace
}  // namespace optimal_tax
