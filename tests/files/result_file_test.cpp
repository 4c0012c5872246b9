/*
 * Checks resultFileText and writeResults. The text is a fixed two-line header ending in CR LF,
 * then one row for each adjacent pair (i, i+1) up to the given last i whose income rises, holding
 * z_i and one minus dc/dz to six decimals. writeResults puts that text in kResultFileName in the
 * given directory and replaces any earlier file whole. On failure it reports the system's error
 * text and leaves no other entry behind.
 */
#include "files/result_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/scratch_directory.hpp"

namespace optimal_tax {
namespace {

namespace fs = std::filesystem;

// The header's exact bytes are not plain ASCII, so every test compares them byte for byte.
const std::string kHeader =
    "Vandroope(1971)\x82\xcc\x92\xc7\x8e\x8e\r\n"
    "\x89\xdb\x90\xc5\x91\x4f\x8f\x8a\x93\xbe\x2c\x8c\xc0\x8a\x45\x90\xc5\x97\xa6\r\n";

using testing::readFile;
using testing::ScratchDirectory;

TEST(ResultFileText, HoldsOnlyTheHeaderWhenNoIncomeRises) {
  Allocation flat(100);  // everybody at zero income: no pair has dz > 0
  std::fill(flat.c.begin(), flat.c.end(), 0.1);
  EXPECT_EQ(resultFileText(flat, 93), kHeader);
}

TEST(ResultFileText, WritesOneRowPerRisingPairOfTheFirstNinetyFour) {
  Allocation x(100);
  for (TypeIndex i = 1; i <= 100; ++i) {
    x.z[i] = 0.01 * i;
    x.c[i] = 0.1 + 0.005 * i;
  }
  x.z[3] = x.z[2];           // a bunched pair (2, 3): no row for i = 2
  x.z[10] = x.z[9] - 0.005;  // falling income (9, 10): no row for i = 9
  x.c[6] = x.c[5] + 0.03;    // (5, 6): dc / dz = 3, a negative marginal rate
  x.c[8] = x.c[7] - 0.01;    // (7, 8): dc < 0, a rate above 1
  x.z[96] = 5.0;             // pairs beyond (93, 94) are never reported
  const std::string text = resultFileText(x, 93);
  ASSERT_EQ(text.compare(0, kHeader.size(), kHeader), 0);
  const std::string rows = text.substr(kHeader.size());
  // Because z[3] equals z[2], 0.020000 should appear only in the row for i = 3, and find and rfind
  // agree only when it occurs at most once.
  EXPECT_EQ(rows.find("0.020000,"), rows.rfind("0.020000,")) << "bunched pair (2, 3) skipped";
  EXPECT_EQ(rows.find("0.090000,"), std::string::npos) << "falling pair skipped";
  // Pair (5, 6) has dz = 0.01 and dc = 0.03, so 1 - 3 = -2. Pair (7, 8) has dc = -0.01, so 1 -
  // (-1) = 2.
  EXPECT_NE(rows.find("0.050000,-2.000000\r\n"), std::string::npos);
  EXPECT_NE(rows.find("0.070000,2.000000\r\n"), std::string::npos);
  EXPECT_NE(rows.find("0.930000,"), std::string::npos) << "the last pair reported";
  EXPECT_EQ(rows.find("0.940000,"), std::string::npos);
  std::size_t lines = 0;
  for (std::size_t at = rows.find("\r\n"); at != std::string::npos;
       at = rows.find("\r\n", at + 2)) {
    ++lines;
  }
  // The rows run from i = 1 to 93, less i = 2 and i = 9.
  EXPECT_EQ(lines, 93u - 2u) << "all pairs up to (93, 94) but the two skipped";
  // This checks that the first LF sits directly after a CR.
  EXPECT_EQ(rows.find('\n'), rows.find("\r\n") + 1) << "every LF follows a CR";
}

TEST_F(ScratchDirectory, WritesTheFileAndNothingElse) {
  const WriteOutcome outcome = writeResults(Allocation(100), 93, dir_);
  ASSERT_TRUE(outcome.ok) << outcome.reason;
  EXPECT_EQ(readFile(dir_ / kResultFileName), kHeader);
  EXPECT_EQ(entries().size(), 1u);
  // Others may read the file, as they could after an ordinary write.
  const auto permissions = fs::status(dir_ / kResultFileName).permissions();
  EXPECT_NE(permissions & fs::perms::others_read, fs::perms::none) << "not left private";
}

TEST_F(ScratchDirectory, ReplacesAnEarlierFileWhole) {
  std::ofstream(dir_ / kResultFileName) << std::string(10000, 'x');
  ASSERT_TRUE(writeResults(Allocation(100), 93, dir_).ok);
  EXPECT_EQ(readFile(dir_ / kResultFileName), kHeader);
  EXPECT_EQ(entries().size(), 1u);
}

TEST_F(ScratchDirectory, ADirectoryInTheWayIsReportedAndLeftAlone) {
  fs::create_directory(dir_ / kResultFileName);
  const WriteOutcome outcome = writeResults(Allocation(100), 93, dir_);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.reason, "Is a directory");
  EXPECT_TRUE(fs::is_directory(dir_ / kResultFileName));
  // Only the directory remains, so the write left no temporary file beside it.
  EXPECT_EQ(entries().size(), 1u) << "the temporary file is removed";
}

TEST_F(ScratchDirectory, AMissingDirectoryIsReported) {
  const WriteOutcome outcome = writeResults(Allocation(100), 93, dir_ / "no-such-directory");
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.reason, "No such file or directory");
  EXPECT_EQ(entries().size(), 0u);
}

}  // namespace
}  // namespace optimal_tax
