// The rows of a rate grid on threads: each row once, failures kept.
#include "flat_tax/rates_on_threads.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

namespace optimal_tax {
namespace {

TEST(RatesOnThreads, EveryRowRunsOnceOnAThreadOfItsOwnRange) {
  const int rates = 41;
  for (const int threads : {1, 2, 7, 64}) {
    // Atomic counters, because the callback may run on several threads at once; a plain int could
    // lose increments.
    std::vector<std::atomic<int>> calls(rates);
    std::atomic<int> badWorker{0};
    // 64 threads exceed the 41 rows, so some workers get no row, yet each worker index seen must
    // still lie in 0..threads-1.
    forEachRate(rates, threads, [&](int k, int worker) {
      ++calls[static_cast<std::size_t>(k)];
      if (worker < 0 || worker >= threads) {
        ++badWorker;
      }
    });
    for (int k = 0; k < rates; ++k) {
      EXPECT_EQ(calls[static_cast<std::size_t>(k)].load(), 1) << threads << " threads, row " << k;
    }
    EXPECT_EQ(badWorker.load(), 0) << threads << " threads";
  }
}

TEST(RatesOnThreads, AFailedRowIsThrownAfterEveryOtherRowRan) {
  for (const int threads : {1, 4}) {
    std::atomic<int> ran{0};
    try {
      // Rows 9 and 20 both throw; the other 28 must still run before forEachRate rethrows.
      forEachRate(30, threads, [&](int k, int) {
        if (k == 9 || k == 20) {
          throw std::runtime_error("row " + std::to_string(k));
        }
        ++ran;
      });
      ADD_FAILURE() << "no failure thrown on " << threads << " threads";
    } catch (const std::runtime_error& failure) {
      // On 4 threads row 20 may fail before row 9, yet the lower row's failure is the one
      // rethrown.
      EXPECT_STREQ(failure.what(), "row 9") << threads << " threads";  // the first in row order
    }
    EXPECT_EQ(ran.load(), 28) << threads << " threads";
  }
}

TEST(RatesOnThreads, CoarseGridsStayOnTheCallersThread) {
  // One type fewer than kTypesForRateThreads keeps the work on one thread, even with 81 rates.
  EXPECT_EQ(rateThreads(kTypesForRateThreads - 1, 81), 1);
  EXPECT_EQ(rateThreads(1000000, 1), 1);
  // The result never exceeds the number of rates.
  const int fine = rateThreads(kTypesForRateThreads, 81);
  EXPECT_GE(fine, 1);
  EXPECT_LE(fine, 81);
  EXPECT_LE(rateThreads(1000000, 3), 3);
}

TEST(RatesOnThreads, OnlyTheCoresTheProcessMayUseAreUsed) {
  // As a batch system's share of a node: this thread held to one core.
  cpu_set_t before;
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  // Keep only the first core the process already may use.
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &before)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(usableCores(), 1);
  EXPECT_EQ(rateThreads(1000000, 81), 1);
  // Restore the saved mask, so later tests regain every allowed core.
  ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(usableCores(), CPU_COUNT(&before));
}

}  // namespace
}  // namespace optimal_tax
