// Runs a program as a user would: a real process, in a real directory, with
// real limits, and reports how it ended.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace optimal_tax::testing {

struct ChildOptions {
  std::vector<std::string> args;
  std::vector<std::string> environment;
  long fileSizeLimit = -1;   // RLIMIT_FSIZE in bytes, when >= 0
  long addressLimit = -1;    // RLIMIT_AS in bytes, when >= 0
  bool closeStdout = false;  // start with standard output closed
  std::string stdoutPath;    // send standard output to this file instead of a pipe
  int stdoutFd = -1;         // or to this descriptor (the child's copy), when >= 0
  std::string wrapper;       // a program to run it under (strace), with wrapperArgs
  std::vector<std::string> wrapperArgs;
};

struct Finished {
  int status = -1;  // exit status, or -1 if the process did not exit normally
  int signal = 0;   // the signal that ended it, if one did
  std::string out;
  std::string err;
};

inline std::string drain(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

inline Finished finish(pid_t child, int outFd, int errFd) {
  Finished finished;
  finished.out = outFd >= 0 ? drain(outFd) : "";
  finished.err = drain(errFd);
  int wstatus = 0;
  ::waitpid(child, &wstatus, 0);
  finished.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  finished.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
  return finished;
}

// Starts program in dir; the caller collects it with finish(). outFd is -1
// when standard output is closed or sent to a file.
inline pid_t startProcess(const std::filesystem::path& program, const std::filesystem::path& dir,
                          ChildOptions options, int& outFd, int& errFd) {
  int out[2];
  int err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) {
    return -1;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(err[1], STDERR_FILENO);
    if (options.closeStdout) {
      ::close(STDOUT_FILENO);
    } else if (options.stdoutFd >= 0) {
      ::dup2(options.stdoutFd, STDOUT_FILENO);
    } else if (!options.stdoutPath.empty()) {
      const int fd = ::open(options.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, STDOUT_FILENO);
      ::close(fd);
    } else {
      ::dup2(out[1], STDOUT_FILENO);
    }
    ::close(out[0]);
    ::close(out[1]);
    ::close(err[0]);
    ::close(err[1]);
    if (::chdir(dir.c_str()) != 0) {
      ::_exit(126);
    }
    if (options.fileSizeLimit >= 0) {
      const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                         static_cast<rlim_t>(options.fileSizeLimit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.addressLimit >= 0) {
      const rlimit limit{static_cast<rlim_t>(options.addressLimit),
                         static_cast<rlim_t>(options.addressLimit)};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    std::vector<std::string> words;
    if (!options.wrapper.empty()) {
      words.push_back(options.wrapper);
      words.insert(words.end(), options.wrapperArgs.begin(), options.wrapperArgs.end());
    }
    words.push_back(program.string());
    words.insert(words.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
      argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : options.environment) {
      envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  outFd = out[0];
  errFd = err[0];
  if (options.closeStdout || !options.stdoutPath.empty() || options.stdoutFd >= 0) {
    ::close(outFd);
    outFd = -1;
  }
  return child;
}

inline Finished runProcess(const std::filesystem::path& program, const std::filesystem::path& dir,
                           ChildOptions options = {}) {
  int outFd = -1;
  int errFd = -1;
  const pid_t child = startProcess(program, dir, std::move(options), outFd, errFd);
  if (child < 0) {
    return Finished{};
  }
  return finish(child, outFd, errFd);
}

// A copy of the report program in dir/bin beside a stand-in for its solver
// program (it starts the optimal-tax-optimum found beside itself): the path
// of the copy.
inline std::filesystem::path reportBeside(const std::filesystem::path& dir,
                                          const std::filesystem::path& solver) {
  const std::filesystem::path bin = dir / "bin";
  std::filesystem::create_directories(bin);
  std::filesystem::copy_file(OPTIMAL_TAX_REPORT_PROGRAM, bin / "optimal-tax-report",
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(solver, bin / "optimal-tax-optimum",
                             std::filesystem::copy_options::overwrite_existing);
  return bin / "optimal-tax-report";
}

// Runs program in dir with standard error on a terminal (a pseudo-terminal)
// and standard output discarded, as a user watching a long run sees it:
// what the terminal showed, and how the program ended.
struct OnTerminal {
  std::string shown;
  int status = -1;  // exit status, or -1 if it did not exit normally
};

inline OnTerminal runOnTerminal(const std::filesystem::path& program,
                                const std::filesystem::path& dir, std::vector<std::string> args) {
  OnTerminal result;
  int terminal = -1;
  int side = -1;
  if (::openpty(&terminal, &side, nullptr, nullptr, nullptr) != 0) {
    return result;
  }
  std::vector<std::string> words = {program.string()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(side, STDERR_FILENO);
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, STDOUT_FILENO);
    ::close(terminal);
    ::close(side);
    if (::chdir(dir.c_str()) != 0) {
      ::_exit(126);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(side);
  char buffer[4096];
  for (ssize_t got; (got = ::read(terminal, buffer, sizeof buffer)) > 0;) {
    result.shown.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(terminal);
  int status = 0;
  ::waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Waits until happened() is true - a file appears, a process ends - and
// says whether it did within the deadline. The deadline only bounds a test
// that would otherwise hang when the event never comes; no test acts on
// time passing.
inline bool waitFor(const std::function<bool()>& happened,
                    std::chrono::seconds deadline = std::chrono::seconds(120)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!happened()) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// What a running child is doing, as the kernel shows it in /proc: whether it
// has become the program it was started as, whether it has a child process
// of its own, which file it has open under a directory, and whether it has
// ended (a zombie its parent has not collected yet).
inline bool hasBecome(pid_t pid, const std::filesystem::path& program) {
  std::error_code error;
  const std::filesystem::path exe =
      std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  return !error && exe == std::filesystem::canonical(program, error);
}

inline bool hasChildProcess(pid_t pid) {
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                         "/children");
  std::string first;
  return static_cast<bool>(children >> first);
}

inline std::string fileOpenUnder(pid_t pid, const std::filesystem::path& dir) {
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code ignored;
    const std::string target = std::filesystem::read_symlink(entry.path(), ignored).string();
    if (target.rfind(dir.string() + "/", 0) == 0) {
      return target;
    }
  }
  return "";
}

inline bool hasEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string id;
  std::string name;
  std::string state;
  return !(stat >> id >> name >> state) || state == "Z";
}

// Watches the child without pausing until it reaches the moment (true) or
// ends first (false): for moments too short for a paced wait, such as the
// writing of a small file.
inline bool catchMoment(pid_t pid, const std::function<bool()>& moment) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!moment()) {
    if (hasEnded(pid) || std::chrono::steady_clock::now() > giveUp) {
      return false;
    }
  }
  return true;
}

// Whether the process with this id has ended (and been collected by its
// parent, or become a zombie whose parent is gone).
inline bool processEnded(pid_t pid) {
  return ::kill(pid, 0) != 0;
}

// Runs the program under address-space limits growing from too small to
// load it at all, in steps of 64 KiB, until one lets it finish. Every run
// must either fail to start (the loader's 127), report the lack of memory in
// exactly the line given with status 1, or succeed - never end by a signal.
// After each reported run, check() looks at what it left. Returns how many
// runs reported; the limits are many enough that some must.
inline int runUnderGrowingMemoryLimits(const std::filesystem::path& program,
                                       const std::filesystem::path& dir,
                                       const std::string& outOfMemoryLine,
                                       const std::function<void()>& check) {
  int reported = 0;
  for (long limit = 3L << 20; limit <= 32L << 20; limit += 64L << 10) {
    ChildOptions options;
    options.addressLimit = limit;
    const Finished run = runProcess(program, dir, options);
    EXPECT_EQ(run.signal, 0) << "limit " << limit << ": " << run.err;
    if (run.signal != 0 || run.status == 0) {
      break;
    }
    if (run.status == 127) {
      continue;
    }
    EXPECT_EQ(run.status, 1) << "limit " << limit << ": " << run.err;
    EXPECT_EQ(run.err, outOfMemoryLine) << "limit " << limit;
    check();
    ++reported;
  }
  return reported;
}

// Whether the tests run under AddressSanitizer, which reserves far more
// address space than any small limit allows.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif

}  // namespace optimal_tax::testing
