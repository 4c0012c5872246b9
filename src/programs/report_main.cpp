// optimal-tax-report: the schedule of optimal-tax as a chart and a summary.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "files/atomic_file.hpp"
#include "files/out_of_memory.hpp"
#include "report/report_cli.hpp"

namespace {

// Installed before any other static object is built (the command-line
// library allocates while the program loads), so that no allocation of the
// process can fail without the one-line report.
struct OutOfMemoryReport {
  OutOfMemoryReport() {
    optimal_tax::exitOnOutOfMemory(
        "optimal-tax-report: out of memory: cannot compute the schedule\n");
  }
};
__attribute__((init_priority(101))) const OutOfMemoryReport gOutOfMemoryReport;

}  // namespace

// Writes everything to standard output; 0 or the error.
int writeStandardOutput(const std::string& text) {
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, rest.data(), rest.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// Standard output as the report prints to it: what is printed is
// collected and written whole at each flush (the report flushes its
// summary before it puts its files in place), and a write that fails (a
// full disk, a closed descriptor, a reader that has gone) fails the stream,
// its error kept for the one-line message.
class StandardOutput : public std::stringbuf {
 public:
  explicit StandardOutput(bool closed) : closed_(closed) {}
  int error() const { return error_; }

 protected:
  int sync() override {
    const std::string text = str();
    str("");
    if (error_ == 0 && !text.empty()) {
      error_ = closed_ ? EBADF : writeStandardOutput(text);
    }
    return error_ == 0 ? 0 : -1;
  }

 private:
  bool closed_;
  int error_ = 0;
};

int main(int argc, char** argv) {
  const bool outputClosed = optimal_tax::occupyClosedStandardDescriptors();
  optimal_tax::removeTemporariesOnSignals();
  std::signal(SIGXFSZ, SIG_IGN);  // a file-size limit is a write error, reported
  // A reader of standard output that has gone (a pipe into `head`) is a
  // write error too: one line and status 1, not a silent death by SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  StandardOutput output(outputClosed);
  std::ostream printed(&output);
  const int status = optimal_tax::runReport(argc, argv, printed, std::cerr);
  // What is printed must reach standard output: a full disk or a closed
  // descriptor is a failure, not a silent success.
  printed.flush();
  if (output.error() != 0) {
    std::fprintf(stderr, "optimal-tax-report: cannot write to standard output: %s\n",
                 std::strerror(output.error()));
    return 1;
  }
  return status;
}
