// optimal-tax-optimum: the solver program optimal-tax-report starts. It
// answers requests on standard input, one after another, until the input
// ends: the optimum of an economy and its first-best bound, or one value of
// a sweep. It is not meant to be run by hand.
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "app/run_model.hpp"
#include "optimum/answer_codec.hpp"
#include "optimum/optimum.hpp"
#include "optimum/solver_process.hpp"
#include "optimum/sweep_value.hpp"

namespace {

void outOfMemory() {
  ::_exit(optimal_tax::kSolverOutOfMemory);
}

bool readExactly(std::string& into, std::size_t size) {
  into.resize(size);
  return size == 0 || std::fread(into.data(), 1, size, stdin) == size;
}

// The next request, or false at the end of the input.
bool nextRequest(std::string& request) {
  std::string header;
  std::uint64_t size = 0;
  if (!readExactly(header, sizeof size)) {
    return false;
  }
  std::memcpy(&size, header.data(), sizeof size);
  return size <= (std::uint64_t{1} << 32) && readExactly(request, static_cast<std::size_t>(size));
}

bool reply(const std::string& answer) {
  const std::uint64_t size = answer.size();
  return std::fwrite(&size, sizeof size, 1, stdout) == 1 &&
         std::fwrite(answer.data(), 1, answer.size(), stdout) == answer.size() &&
         std::fflush(stdout) == 0;
}

// The answer to one request; exit status 2 when it is not one, 4 when an
// economy asked to be solved has no solution.
int answer(const std::string& request) {
  optimal_tax::Economy economy;
  if (request.size() >= 1 && request[0] == optimal_tax::kOptimumRequest) {
    if (!optimal_tax::decodeEconomy(request.substr(1), economy) || economy.validate()) {
      return 2;
    }
    const auto run = std::make_unique<optimal_tax::RunTables>(economy);
    if (optimal_tax::computeModel(*run) != optimal_tax::RunStatus::Completed) {
      return 4;
    }
    return reply(optimal_tax::encodeOptimum(optimal_tax::solveOptimum(*run))) ? 0 : 1;
  }
  // A sweep value: whether to solve the optimum, the value, the economy.
  double value = 0.0;
  const std::size_t head = 2 + sizeof value;
  if (request.size() < head || request[0] != optimal_tax::kSweepValueRequest ||
      !optimal_tax::decodeEconomy(request.substr(head), economy)) {
    return 2;
  }
  std::memcpy(&value, request.data() + 2, sizeof value);
  const bool withOptimum = request[1] != 0;
  return reply(optimal_tax::encodeRow(optimal_tax::runSweepValue(economy, value, withOptimum))) ? 0
                                                                                                : 1;
}

}  // namespace

int main() {
  std::set_new_handler(outOfMemory);
  // The linear algebra allocates and frees large blocks at every iteration.
  // Kept in the process instead of being handed back to the system each
  // time, they cost no page faults and no system calls after the first
  // iteration; with several solver programs at once (a sweep) those were
  // more than half of the time.
  ::mallopt(M_MMAP_THRESHOLD, 256 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 512 << 20);
  ::mallopt(M_TOP_PAD, 64 << 20);
  if (::isatty(STDIN_FILENO) != 0) {
    std::fputs("optimal-tax-optimum: started by optimal-tax-report, not by hand\n", stderr);
    return 2;
  }
  std::string request;
  while (nextRequest(request)) {
    if (const int status = answer(request); status != 0) {
      return status;
    }
  }
  return 0;
}
