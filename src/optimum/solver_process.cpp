/*
 * Runs the solver program as a child process to find one optimum. It checks that the program can
 * be executed, starts it with one pipe on its standard input and another on its standard output,
 * sends the encoded economy, reads everything the child writes until end of file, and then waits
 * for the child. The way the child ended becomes the OptimumReport. A missing program, a failed
 * pipe or fork, a crash by signal, the out-of-memory exit status, any other nonzero exit, or bytes
 * that do not decode each become a report from failed, with the reason in words.
 */
#include "optimum/solver_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "optimum/answer_codec.hpp"

namespace optimal_tax {

namespace {

// Loops because write may take fewer bytes than asked. A call interrupted by a signal is retried,
// and a zero-byte write or any other error gives false.
bool writeAll(int fd, const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return false;
    }
    at += static_cast<std::size_t>(written);
  }
  return true;
}

// Reads until end of file, retrying on EINTR. A read error also ends the loop and returns the
// bytes read so far, so to the caller it looks the same as an early end of input.
std::string readAll(int fd) {
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return bytes;
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

// Both halves carry the reason, but only the second best's status is set to SolverFailed.
OptimumReport failed(const std::string& why) {
  OptimumReport report;
  report.secondBest.status = OptimumStatus::SolverFailed;
  report.secondBest.solverStatus = why;
  report.firstBest.solverStatus = why;
  return report;
}

}  // namespace

std::filesystem::path solverProgramPath() {
  std::error_code error;
  // If the link cannot be read (for example without /proc), the program is looked for in the
  // current directory instead.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return (error ? std::filesystem::path(".") : self.parent_path()) / kSolverProgramName;
}

OptimumReport solveOptimumInSolverProgram(const Economy& economy,
                                          const std::filesystem::path& solver) {
  // Checked before forking so that a missing program gets its own message. Otherwise the child's
  // exit status 127 would read as "ended without an answer".
  if (::access(solver.c_str(), X_OK) != 0) {
    return failed("the solver program " + solver.string() + " is missing");
  }
  int toSolver[2];
  int fromSolver[2];
  // With O_CLOEXEC these descriptors do not reach the exec'd solver. The two duplicated onto its
  // standard input and output do reach it, because dup2 gives the new descriptor without that
  // flag.
  if (::pipe2(toSolver, O_CLOEXEC) != 0) {
    return failed(std::string("the solver could not be started: ") + std::strerror(errno));
  }
  if (::pipe2(fromSolver, O_CLOEXEC) != 0) {
    ::close(toSolver[0]);
    ::close(toSolver[1]);
    return failed(std::string("the solver could not be started: ") + std::strerror(errno));
  }
  const pid_t child = ::fork();
  // In the child, 127 is the exit status when execl fails.
  if (child == 0) {
    ::dup2(toSolver[0], STDIN_FILENO);
    ::dup2(fromSolver[1], STDOUT_FILENO);
    // What the solver's runtimes might say (a loader's or Fortran's error)
    // is not the report's to print: the report gives the reason in its own
    // line. The solver writes no file, so a signal that stops the report
    // leaves nothing of it behind.
    const int quiet = ::open("/dev/null", O_WRONLY);
    if (quiet >= 0) {
      ::dup2(quiet, STDERR_FILENO);
    }
    ::execl(solver.c_str(), solver.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(toSolver[0]);
  ::close(fromSolver[1]);
  // The child's ends were closed in the parent just above. If fromSolver[1] stayed open here,
  // readAll would never see end of file.
  if (child < 0) {
    ::close(toSolver[1]);
    ::close(fromSolver[0]);
    return failed(std::string("the solver could not be started: ") + std::strerror(errno));
  }
  // A solver that dies early must not kill the report with SIGPIPE.
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  // Closing the input after the one economy is what lets the solver program's request loop end
  // after its answer. The previous SIGPIPE action is restored before reading.
  writeAll(toSolver[1], encodeEconomy(economy));
  ::close(toSolver[1]);
  ::sigaction(SIGPIPE, &previous, nullptr);
  // The answer is read to end of file before waitpid. This way a child with a large answer cannot
  // block on a full pipe while the parent waits for it to exit.
  const std::string bytes = readAll(fromSolver[0]);
  ::close(fromSolver[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) {
    return failed("the solver crashed (" + std::string(strsignal(WTERMSIG(status))) + ")");
  }
  // kSolverOutOfMemory is the status the solver program's new-handler exits with.
  if (WIFEXITED(status) && WEXITSTATUS(status) == kSolverOutOfMemory) {
    return failed("the solver ran out of memory");
  }
  OptimumReport report;
  // The solver program's other exit statuses land here too: 2 for a request it could not read, 4
  // for an economy whose run did not complete.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !decodeOptimum(bytes, report)) {
    return failed("the solver ended without an answer");
  }
  return report;
}

}  // namespace optimal_tax
