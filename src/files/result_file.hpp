// The result file: pre-tax income and the implied marginal tax rate.
//
// For neighbouring types (i, i + 1), i = 1..P (93 for the built-in economy's
// 100 types: the top of the scale is left out), whose pre-tax income rises
// (dz = z_{i+1} - z_i > 0), one row
//     z_i , 1 - dc / dz        with dc = c_{i+1} - c_i,
// the marginal rate the schedule implies between the two bundles. A title and
// a heading line in Shift_JIS come first; every line ends in CR LF.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "files/atomic_file.hpp"
#include "model/tables.hpp"

namespace optimal_tax {

inline constexpr std::string_view kResultFileName = "Vandrope(1971).txt";

// One row of the file: the lower type of the pair, its pre-tax income, and
// the marginal rate 1 - dc / dz between the pair.
struct ResultRow {
  TypeIndex type = 0;
  double income = 0.0;
  double rate = 0.0;
};

// The rows of the file, in type order.
using ResultRows = std::vector<ResultRow>;

// The pairs (i, i + 1), i = 1..reportedPairs, whose pre-tax income rises.
ResultRows resultRows(const Allocation& allocation, int reportedPairs);

// The complete bytes of the file for an allocation.
std::string resultFileText(const Allocation& allocation, int reportedPairs);

// Writes the result file into the directory (the current one by default),
// all or nothing.
WriteOutcome writeResults(const Allocation& allocation, int reportedPairs,
                          const std::filesystem::path& directory = ".");

}  // namespace optimal_tax
