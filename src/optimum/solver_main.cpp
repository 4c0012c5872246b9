// optimal-tax-optimum: the solver program optimal-tax-report starts. It
// reads an economy (as optimal-tax-report encodes it) from standard input,
// runs it, solves the optimum of the same problem and the first-best bound,
// and writes the answer to standard output. It is not meant to be run by
// hand.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "app/run_model.hpp"
#include "optimum/answer_codec.hpp"
#include "optimum/optimum.hpp"
#include "optimum/solver_process.hpp"

namespace {

void outOfMemory() {
  ::_exit(optimal_tax::kSolverOutOfMemory);
}

}  // namespace

int main() {
  std::set_new_handler(outOfMemory);
  if (::isatty(STDIN_FILENO) != 0) {
    std::fputs("optimal-tax-optimum: started by optimal-tax-report, not by hand\n", stderr);
    return 2;
  }
  std::string bytes;
  char buffer[65536];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) {
    bytes.append(buffer, got);
  }
  optimal_tax::Economy economy;
  if (!optimal_tax::decodeEconomy(bytes, economy)) {
    std::fputs("optimal-tax-optimum: the economy it was sent is not one\n", stderr);
    return 2;
  }
  const auto run = std::make_unique<optimal_tax::RunTables>(economy);
  if (optimal_tax::computeModel(*run) != optimal_tax::RunStatus::Completed) {
    return 4;
  }
  const std::string answer = optimal_tax::encodeOptimum(optimal_tax::solveOptimum(*run));
  return std::fwrite(answer.data(), 1, answer.size(), stdout) == answer.size() &&
                 std::fflush(stdout) == 0
             ? 0
             : 1;
}
