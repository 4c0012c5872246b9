// optimal-tax: computes the optimal non-linear income tax schedule of the
// built-in economy and writes it to "Vandrope(1971).txt" in the current
// directory. It reads no input and prints nothing; only a failure is
// reported, in one line on standard error, with exit status 1.
#include <csignal>
#include <cstdio>
#include <string>

#include "output/atomic_file.hpp"
#include "output/out_of_memory.hpp"
#include "pipeline/model_run.hpp"

namespace {

// Installed before any other static object is built (the command-line
// library allocates while the program loads), so that no allocation of the
// process can fail without the one-line report.
struct OutOfMemoryReport {
  OutOfMemoryReport() {
    optimal_tax::exitOnOutOfMemory("optimal-tax: out of memory: cannot compute the tax schedule\n");
  }
};
__attribute__((init_priority(101))) const OutOfMemoryReport gOutOfMemoryReport;

}  // namespace

int main() {
  optimal_tax::occupyClosedStandardDescriptors();
  optimal_tax::removeTemporariesOnSignals();
  // A file-size limit must show up as a write error, not kill the process
  // half-way through the file.
  std::signal(SIGXFSZ, SIG_IGN);
  const optimal_tax::WriteOutcome outcome = optimal_tax::runModel();
  if (!outcome.ok) {
    std::fprintf(stderr, "optimal-tax: cannot write %s: %s\n",
                 std::string(optimal_tax::kResultFileName).c_str(), outcome.reason.c_str());
    return 1;
  }
  return 0;
}
