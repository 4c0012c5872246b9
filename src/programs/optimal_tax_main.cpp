// optimal-tax: computes the optimal non-linear income tax schedule of the
// built-in economy and writes it to "Vandrope(1971).txt" in the current
// directory. It reads no input and prints nothing; only a failure is
// reported, in one line on standard error, with exit status 1.
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "files/atomic_file.hpp"
#include "files/out_of_memory.hpp"
#include "files/result_file.hpp"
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

// The built-in run: its stages in their fixed order, and its result file
// written into the current directory. The built-in economy's model is built
// as it is (log-leisure preferences, the sum of utilities), so that the
// program holds no other form and its calls into the form compile into its
// loops.
optimal_tax::WriteOutcome runBuiltInModel() {
  using namespace optimal_tax;
  const Economy economy = Economy::builtIn();
  const auto tables = std::make_unique<ModelRun>(economy, Model::builtIn());
  computeModel(*tables);
  return writeResults(tables->allocation, economy.reportedPairs(), ".");
}

}  // namespace

int main() {
  optimal_tax::occupyClosedStandardDescriptors();
  optimal_tax::removeTemporariesOnSignals();
  // A file-size limit must show up as a write error, not kill the process
  // half-way through the file.
  std::signal(SIGXFSZ, SIG_IGN);
  const optimal_tax::WriteOutcome outcome = runBuiltInModel();
  if (!outcome.ok) {
    std::fprintf(stderr, "optimal-tax: cannot write %s: %s\n",
                 std::string(optimal_tax::kResultFileName).c_str(), outcome.reason.c_str());
    return 1;
  }
  return 0;
}
