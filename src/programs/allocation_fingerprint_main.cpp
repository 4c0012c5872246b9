// allocation-fingerprint: prints the built-in run's final allocation in full
// precision (every consumption and income as a hexadecimal float), so that
// builds by other compilers and at other optimisation levels can be checked
// bit for bit, not only to the six decimals of the result file.
#include <cstdio>
#include <memory>

#include "files/allocation_fingerprint.hpp"
#include "pipeline/model_run.hpp"

int main() {
  const auto tables = std::make_unique<optimal_tax::ModelRun>(optimal_tax::Economy::builtIn());
  optimal_tax::computeModel(*tables);
  const std::string text = optimal_tax::allocationFingerprint(tables->allocation);
  return std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0 ? 1 : 0;
}
