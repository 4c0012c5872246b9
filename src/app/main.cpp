// optimal-tax: computes the optimal non-linear income tax schedule of the
// built-in economy and writes it to "Vandrope(1971).txt" in the current
// directory. It reads no input and prints nothing; only a failure to write the
// file is reported, on standard error, with a non-zero exit status.
#include <csignal>
#include <cstdio>
#include <string>

#include "app/run_model.hpp"

int main() {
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
