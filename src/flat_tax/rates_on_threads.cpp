/*
 * Decides how many threads a rate grid gets and runs its rows on them, handing out rows from one
 * shared atomic counter so whichever thread is free takes the next row. A failing row is stored
 * under its own index, and the lowest-numbered failure is thrown again once every thread has
 * joined.
 */
#include "flat_tax/rates_on_threads.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

namespace optimal_tax {

int usableCores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  // The affinity mask comes first so a batch system's share is respected; otherwise
  // hardware_concurrency, never below 1.
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
    return CPU_COUNT(&allowed);
  }
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

int rateThreads(int types, int rates) {
  if (types < kTypesForRateThreads || rates < 2) {
    return 1;
  }
  return std::min(usableCores(), rates);
}

void forEachRate(int rates, int threads, const std::function<void(int, int)>& evaluate) {
  // Each thread (the caller's the first) takes the next row not yet taken; a row's failure stops no
  // other row, and is kept for the caller.
  std::atomic<int> next{0};
  std::vector<std::exception_ptr> failures(static_cast<std::size_t>(rates));
  auto work = [&](int worker) {
    // The atomic increment gives each k to exactly one thread.
    for (int k = next++; k < rates; k = next++) {
      try {
        evaluate(k, worker);
      } catch (...) {
        failures[static_cast<std::size_t>(k)] = std::current_exception();
      }
    }
  };
  std::vector<std::thread> pool;
  // The max keeps the unsigned count from wrapping when threads is 0.
  pool.reserve(static_cast<std::size_t>(std::max(threads, 1)) - 1);
  for (int worker = 1; worker < threads; ++worker) {
    pool.emplace_back(work, worker);
  }
  // The calling thread works as worker 0 instead of waiting idle.
  work(0);
  for (std::thread& thread : pool) {
    thread.join();
  }
  // Only after every join, so no thread is still writing into failures.
  for (const std::exception_ptr& failure : failures) {
    if (failure) {
      std::rethrow_exception(failure);
    }
  }
}

}  // namespace optimal_tax
