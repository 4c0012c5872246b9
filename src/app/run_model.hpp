// The run: every table of the computation, and the stages in their fixed order.
//
//   skill levels -> best flat tax -> starting allocation -> refinement -> file.
#pragma once

#include <array>
#include <filesystem>

#include "flat_tax/linear_tax_search.hpp"
#include "model/tables.hpp"
#include "output/result_file.hpp"
#include "refine/refine_schedule.hpp"
#include "skills/normal_cdf.hpp"

namespace optimal_tax {

// Everything the run owns, alive for the whole run (a little over 600 KB, so
// it lives on the heap, allocated once before the first stage).
struct RunTables {
  CdfTable cdf;
  SkillTable n{};
  std::array<int, kTypeCount + 1> skillIterations{};
  FlatRateTable flatRates{};
  FlatTax flatTax;
  Allocation start;       // the bundles under the best flat tax
  Allocation allocation;  // the refined bundles
  RefineWorkspace workspace;
  RefineProgress refinement;
};

// Runs the computation stages (everything but writing the file) on tables.
void computeModel(RunTables& tables);

// The whole run: computes and writes the result file into the directory.
WriteOutcome runModel(const std::filesystem::path& directory = ".");

}  // namespace optimal_tax
