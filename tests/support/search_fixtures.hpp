// Hand-made utility tables for the search tests.
#pragma once

#include <memory>

#include "model/constants.hpp"
#include "refine/utility_tables.hpp"
#include "support/built_in_run.hpp"

namespace optimal_tax::testing {

// Every moved bundle is worth ownValue to its own type, and kInfeasible to
// both neighbours, so that no incentive check ever fails. The search
// maximises the plain sum of utilities.
inline std::unique_ptr<UtilityTables> uniformUtilities(double ownValue,
                                                       int typeCount = kBuiltInTypes) {
  auto tables = std::make_unique<UtilityTables>(typeCount, Valuation());
  for (TypeIndex i = 0; i <= typeCount; ++i) {
    for (int a = 0; a < kMoveCount; ++a) {
      for (int b = 0; b < kMoveCount; ++b) {
        tables->own[i][a][b] = ownValue;
        tables->upper[i][a][b] = kInfeasible;
        tables->lower[i][a][b] = kInfeasible;
      }
    }
  }
  return tables;
}

}  // namespace optimal_tax::testing
