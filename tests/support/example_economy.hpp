// An example economy read as the report reads it, and an economy computed
// without the refinement: the fixtures of the tests that solve examples.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "pipeline/model_run.hpp"
#include "report/economy_file.hpp"

namespace optimal_tax::testing {

inline Economy exampleEconomy(const std::string& name) {
  const EconomyFileResult read =
      readEconomyFile(std::filesystem::path(OPTIMAL_TAX_EXAMPLES_DIR) / name);
  EXPECT_FALSE(read.error.has_value()) << name;
  return read.economy;
}

// Skills, flat tax and starting allocation, no refinement.
inline std::unique_ptr<ModelRun> unrefinedRun(const Economy& economy) {
  auto run = std::make_unique<ModelRun>(economy, false);
  EXPECT_EQ(computeModel(*run), RunStatus::Completed);
  return run;
}

}  // namespace optimal_tax::testing
