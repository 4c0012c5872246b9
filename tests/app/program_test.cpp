// The program as a user runs it: a real process in a real directory.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/scratch_directory.hpp"

namespace {

namespace fs = std::filesystem;

// Both paths come from preprocessor macros.
const fs::path kProgram = OPTIMAL_TAX_PROGRAM;
const fs::path kGolden = OPTIMAL_TAX_GOLDEN_FILE;
const char* const kFileName = "Vandrope(1971).txt";

using optimal_tax::testing::readFile;

struct Finished {
  int status = -1;  // exit status, or -1 if the process did not exit normally
  std::string out;
  std::string err;
};

// Reads until end of file or an error, then closes the descriptor; end of file comes only after
// every write end is closed, which is why the parent closes its own write ends before draining.
std::string drain(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

// Runs the program in dir with the given arguments and environment, its
// output caught through pipes (which no file-size limit applies to); when
// sizeLimit >= 0 the child's RLIMIT_FSIZE is set to it before exec.
Finished runProgram(const fs::path& dir, std::vector<std::string> args,
                    std::vector<std::string> environment, long sizeLimit = -1) {
  int out[2];
  int err[2];
  // If a pipe cannot be made, the default status of -1 marks the run as failed.
  if (::pipe(out) != 0 || ::pipe(err) != 0) {
    return Finished{};
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::close(out[0]);
    ::close(err[0]);
    // 127 on a failed chdir, as after a failed exec, so the test sees a non-zero status.
    if (::chdir(dir.c_str()) != 0) {
      ::_exit(127);
    }
    if (sizeLimit >= 0) {
      // Soft and hard limits alike; at 0, any write that grows a file fails, while the pipes are
      // not counted, so the program's messages still arrive.
      const rlimit limit{static_cast<rlim_t>(sizeLimit), static_cast<rlim_t>(sizeLimit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // argv[0] is the program's path; args is a copy, so data() gives writable pointers for execve.
    std::vector<char*> argv{const_cast<char*>(kProgram.c_str())};
    for (std::string& a : args) {
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // The child gets only the listed variables and inherits nothing from the test, so an empty
    // list really means an empty environment.
    std::vector<char*> envp;
    for (std::string& e : environment) {
      envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    ::execve(kProgram.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  Finished finished;
  finished.out = drain(out[0]);
  finished.err = drain(err[0]);
  int wstatus = 0;
  ::waitpid(child, &wstatus, 0);
  // A child ended by a signal gives -1.
  finished.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return finished;
}

using Program = optimal_tax::testing::ScratchDirectory;

// All cases run in one scratch directory, so later runs find the file an earlier run wrote and
// must still match the golden file exactly, with no other entry left behind.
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
  ASSERT_FALSE(golden.empty()) << kGolden;
  for (const Case& c : cases) {
    const Finished run = runProgram(dir_, c.args, c.environment);
    EXPECT_EQ(run.status, 0) << c.why;
    EXPECT_EQ(run.out, "") << c.why;
    EXPECT_EQ(run.err, "") << c.why;
    EXPECT_EQ(entries(), std::vector<std::string>{kFileName}) << c.why;
    EXPECT_TRUE(readFile(dir_ / kFileName) == golden) << c.why;
  }
}

TEST_F(Program, AFileSizeLimitFailsLoudlyAndKeepsTheEarlierFile) {
  const std::string earlier = "an earlier result\r\n";
  std::ofstream(dir_ / kFileName, std::ios::binary) << earlier;
  // A limit of 0: the run must fail, print one line naming the file and "too large", keep the
  // earlier content and leave no partial file.
  const Finished run = runProgram(dir_, {}, {}, 0);
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find(kFileName), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("too large"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
  EXPECT_EQ(readFile(dir_ / kFileName), earlier);
  EXPECT_EQ(entries(), std::vector<std::string>{kFileName}) << "no partial file left";
}

TEST_F(Program, ADirectoryInTheWayFailsLoudly) {
  fs::create_directory(dir_ / kFileName);
  const Finished run = runProgram(dir_, {}, {});
  // Exactly status 1, with the directory left standing and nothing else created.
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(kFileName), std::string::npos) << run.err;
  EXPECT_TRUE(fs::is_directory(dir_ / kFileName));
  EXPECT_EQ(entries(), std::vector<std::string>{kFileName});
}

}  // namespace
