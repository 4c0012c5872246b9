/*
 * Builds the result file's bytes from an allocation and hands them to replaceFileContents. Two
 * fixed byte lines come first, then one CR LF line per row of resultRows, with the income and the
 * rate each in formatFixed's six-decimal form.
 */
#include "files/result_file.hpp"

#include "files/fixed_format.hpp"

namespace optimal_tax {

namespace {

// "Vandroope(1971)の追試" and "課税前所得,限界税率" in Shift_JIS.
constexpr std::string_view kTitleLine = "Vandroope(1971)\x82\xcc\x92\xc7\x8e\x8e\r\n";
constexpr std::string_view kHeadingLine =
    "\x89\xdb\x90\xc5\x91\x4f\x8f\x8a\x93\xbe\x2c\x8c\xc0\x8a\x45\x90\xc5\x97\xa6\r\n";
constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

ResultRows resultRows(const Allocation& allocation, int reportedPairs) {
  ResultRows result;
  result.reserve(static_cast<std::size_t>(reportedPairs));
  for (TypeIndex i = 1; i <= reportedPairs; ++i) {
    // Reads z and c at i + 1, so the allocation must hold entries up to reportedPairs + 1. For
    // example, dz = 0.5 and dc = 0.3 give a rate of 1 - 0.6 = 0.4; a dz that is zero, negative or
    // not a number gives no row.
    const double dz = allocation.z[i + 1] - allocation.z[i];
    const double dc = allocation.c[i + 1] - allocation.c[i];
    if (dz > 0.0) {
      result.push_back(ResultRow{i, allocation.z[i], 1.0 - dc / dz});
    }
  }
  return result;
}

std::string resultFileText(const Allocation& allocation, int reportedPairs) {
  std::string text;
  text += kTitleLine;
  text += kHeadingLine;
  for (const ResultRow& row : resultRows(allocation, reportedPairs)) {
    text += formatFixed(row.income);
    text += ',';
    text += formatFixed(row.rate);
    text += kLineEnd;
  }
  return text;
}

WriteOutcome writeResults(const Allocation& allocation, int reportedPairs,
                          const std::filesystem::path& directory) {
  return replaceFileContents(directory / kResultFileName,
                             resultFileText(allocation, reportedPairs));
}

}  // namespace optimal_tax
