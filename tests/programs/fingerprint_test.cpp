// The built-in run's final allocation, bit for bit: the result file shows six
// decimals, the fingerprint every bit of every bundle.
#include <gtest/gtest.h>

#include <cmath>

#include "files/allocation_fingerprint.hpp"
#include "support/built_in_run.hpp"
#include "support/scratch_directory.hpp"

namespace optimal_tax {
namespace {

TEST(Fingerprint, TheBuiltInAllocationKeepsEveryBit) {
  const std::string golden = testing::readFile(OPTIMAL_TAX_GOLDEN_FINGERPRINT);
  ASSERT_FALSE(golden.empty()) << OPTIMAL_TAX_GOLDEN_FINGERPRINT;
  EXPECT_EQ(allocationFingerprint(testing::builtInRun().allocation), golden);
}

TEST(Fingerprint, SeesAChangeInTheLastBit) {
  Allocation allocation = testing::builtInRun().allocation;
  const std::string before = allocationFingerprint(allocation);
  allocation.z[55] = std::nextafter(allocation.z[55], 1.0);
  EXPECT_NE(allocationFingerprint(allocation), before);
}

}  // namespace
}  // namespace optimal_tax
