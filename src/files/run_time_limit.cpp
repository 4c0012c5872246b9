/*
 * Arms a one-shot SIGALRM timer. Its handler writes a message copied in beforehand, removes the
 * run's temporaries and calls _exit with the stored status.
 */
#include "files/run_time_limit.hpp"

#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>

#include "files/atomic_file.hpp"

namespace optimal_tax {

namespace {

// What the handler needs, set before the timer is armed: a signal handler
// may touch nothing else.
char gMessage[512];
std::size_t gMessageBytes = 0;
volatile std::sig_atomic_t gExitStatus = 1;

void stopRun(int) {
  if (gMessageBytes > 0) {
    const ssize_t ignored = ::write(STDERR_FILENO, gMessage, gMessageBytes);
    (void)ignored;
  }
  removeTemporaries();
  ::_exit(gExitStatus);
}

}  // namespace

void limitRunTime(double seconds, const std::string& message, int exitStatus) {
  // A message longer than the buffer is cut to its 512 bytes, and the copy is made before the
  // timer is armed.
  gMessageBytes = std::min(message.size(), sizeof gMessage);
  std::memcpy(gMessage, message.data(), gMessageBytes);
  gExitStatus = exitStatus;
  struct sigaction action {};
  action.sa_handler = stopRun;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGALRM, &action, nullptr);
  itimerval timer{};
  const double whole = std::floor(seconds);
  timer.it_value.tv_sec = static_cast<time_t>(whole);
  // A zero it_value would disarm the timer, so a whole number of seconds still gets 1 microsecond.
  // it_interval stays zero, so the timer fires once.
  timer.it_value.tv_usec = static_cast<suseconds_t>(std::max(1.0, (seconds - whole) * 1e6));
  ::setitimer(ITIMER_REAL, &timer, nullptr);
}

}  // namespace optimal_tax
