#include "protocol/solver_program.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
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

OptimumReport failed(const std::string& why) {
  OptimumReport report;
  report.secondBest.status = OptimumStatus::SolverFailed;
  report.secondBest.solverStatus = SolverStatus::SolverProgramFailed;
  report.secondBest.solverMessage = why;
  report.firstBest.solverStatus = SolverStatus::SolverProgramFailed;
  report.firstBest.solverMessage = why;
  return report;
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
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // a stopped report stops its solver too
    ::signal(SIGPIPE, SIG_DFL);          // the report ignores it; the solver need not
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

bool receiveMessage(int fd, MessageBuffer& buffer, MessageHeader& header, std::string& body) {
  char chunk[65536];
  while (!buffer.take(header, body)) {
    if (!buffer.error().empty()) {
      return false;
    }
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return false;
    }
    buffer.append(chunk, static_cast<std::size_t>(got));
  }
  return true;
}

std::string finishSolverProgram(SolverProgram& solver) {
  if (solver.input >= 0) {
    ::close(solver.input);
  }
  if (solver.output >= 0) {
    ::close(solver.output);
  }
  int status = 0;
  while (::waitpid(solver.pid, &status, 0) < 0 && errno == EINTR) {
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

OptimumReport solveOptimumInSolverProgram(const Economy& economy,
                                          const std::filesystem::path& program) {
  SolverProgram solver;
  std::string why;
  if (!startSolverProgram(program, solver, why)) {
    return failed(why);
  }
  sendMessage(solver.input, encodeMessage(OptimumRequest{economy}));
  ::close(solver.input);
  solver.input = -1;
  MessageBuffer buffer;
  MessageHeader header;
  std::string body;
  const bool received = receiveMessage(solver.output, buffer, header, body);
  OptimumReport report;
  Refusal refusal;
  if (received && header.kind == MessageKind::Refusal && decodeBody(body, refusal)) {
    finishSolverProgram(solver);
    return failed("the solver program refused the economy: " + refusal.reason);
  }
  const bool answered =
      received && header.kind == MessageKind::OptimumAnswer && decodeBody(body, report);
  const std::string ending = finishSolverProgram(solver);
  if (!ending.empty()) {
    return failed(ending);
  }
  if (!answered) {
    return failed(buffer.error().empty()
                      ? "the solver ended without an answer"
                      : "the solver's answer is not a message: " + buffer.error());
  }
  return report;
}

}  // namespace optimal_tax
