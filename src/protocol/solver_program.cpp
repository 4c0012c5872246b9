#include "protocol/solver_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace optimal_tax {

namespace {

bool writeAll(int fd, const char* data, std::size_t size) {
  std::size_t at = 0;
  while (at < size) {
    const ssize_t written = ::write(fd, data + at, size - at);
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

}  // namespace

std::filesystem::path solverProgramPath() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return (error ? std::filesystem::path(".") : self.parent_path()) / kSolverProgramName;
}

bool startSolverProgram(const std::filesystem::path& program, SolverProgram& solver,
                        std::string& why) {
  if (::access(program.c_str(), X_OK) != 0) {
    why = "the solver program " + program.string() + " is missing";
    return false;
  }
  int toSolver[2];
  int fromSolver[2];
  if (::pipe2(toSolver, O_CLOEXEC) != 0) {
    why = std::string("the solver could not be started: ") + std::strerror(errno);
    return false;
  }
  if (::pipe2(fromSolver, O_CLOEXEC) != 0) {
    why = std::string("the solver could not be started: ") + std::strerror(errno);
    ::close(toSolver[0]);
    ::close(toSolver[1]);
    return false;
  }
  const pid_t report = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A stopped report stops its solver too. A report stopped between the
    // fork and this line sends no signal, so the solver checks that its
    // report still lives: otherwise it would take a request already in the
    // pipe and work on it, orphaned, for as long as the solve runs.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != report) {
      ::_exit(127);
    }
    ::signal(SIGPIPE, SIG_DFL);  // the report ignores it; the solver need not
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
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(toSolver[0]);
  ::close(fromSolver[1]);
  if (pid < 0) {
    why = std::string("the solver could not be started: ") + std::strerror(errno);
    ::close(toSolver[1]);
    ::close(fromSolver[0]);
    return false;
  }
  solver = SolverProgram{pid, toSolver[1], fromSolver[0]};
  return true;
}

bool sendMessage(int fd, const std::string& message) {
  // A solver that died must not kill the report with SIGPIPE.
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  const bool sent = writeAll(fd, message.data(), message.size());
  ::sigaction(SIGPIPE, &previous, nullptr);
  return sent;
}

std::string finishSolverProgram(SolverProgram& solver) {
  if (solver.input >= 0) {
    ::close(solver.input);
  }
  if (solver.output >= 0) {
    ::close(solver.output);
  }
  // With its input closed a solver program ends at once; one that does not
  // within a few seconds is ended, so that no solver can hold the report.
  int status = 0;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    const pid_t ended = ::waitpid(solver.pid, &status, WNOHANG);
    if (ended == solver.pid || (ended < 0 && errno != EINTR)) {
      break;
    }
    if (std::chrono::steady_clock::now() > giveUp) {
      ::kill(solver.pid, SIGKILL);
      while (::waitpid(solver.pid, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    ::usleep(1000);
  }
  solver = SolverProgram{};
  if (WIFSIGNALED(status)) {
    return "the solver crashed (" + std::string(strsignal(WTERMSIG(status))) + ")";
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kSolverOutOfMemory) {
    return "the solver ran out of memory";
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "the solver ended without an answer";
  }
  return "";
}

std::string stopSolverProgram(SolverProgram& solver, double limitSeconds) {
  if (solver.pid > 0) {
    ::kill(solver.pid, SIGKILL);
  }
  finishSolverProgram(solver);
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%g", limitSeconds);
  return std::string("the solver program ran past its time limit of ") + seconds +
         " s and was stopped (--solver-time-limit)";
}

}  // namespace optimal_tax
