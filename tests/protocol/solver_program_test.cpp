// The solver program's life is bound to the report's: a report that ends,
// however abruptly and at whatever moment, leaves no solver behind working
// on a request nobody will read.
#include "protocol/solver_program.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "support/child_process.hpp"
#include "support/scratch_directory.hpp"

namespace optimal_tax {
namespace {

namespace fs = std::filesystem;

using SolverProgramLifetime = testing::ScratchDirectory;

// Whether a process of the hanging solver still runs in dir (zombies, whose
// working directory is gone, do not count: they hold nothing).
bool hangingSolverRunsIn(const fs::path& dir) {
  const fs::path solver = fs::canonical(OPTIMAL_TAX_HANGING_SOLVER);
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::error_code error;
    if (fs::read_symlink(entry.path() / "cwd", error) == dir &&
        fs::read_symlink(entry.path() / "exe", error) == solver) {
      return true;
    }
  }
  return false;
}

TEST_F(SolverProgramLifetime, AReportThatEndsRightAfterStartingASolverTakesItAlong) {
  // Each round is a report that starts a solver, hands it a request and ends
  // at once: often before the new solver has even asked to be stopped with
  // its report. A solver that missed that moment would take the request from
  // the pipe and work on it, orphaned, for as long as the solve runs (here:
  // for ever). Many rounds make the narrow moment come.
  for (int round = 0; round < 300; ++round) {
    const pid_t report = ::fork();
    ASSERT_GE(report, 0);
    if (report == 0) {
      SolverProgram solver;
      std::string why;
      if (::chdir(dir_.c_str()) != 0 ||
          !startSolverProgram(OPTIMAL_TAX_HANGING_SOLVER, solver, why) ||
          !sendMessage(solver.input, "request")) {
        ::_exit(3);
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(report, &status, 0), report);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
  }
  EXPECT_TRUE(testing::waitFor([&] { return !hangingSolverRunsIn(dir_); }))
      << "a solver program outlived its report";
}

}  // namespace
}  // namespace optimal_tax
