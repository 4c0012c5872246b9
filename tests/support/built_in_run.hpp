// The built-in economy computed once and shared by the tests that study it.
#pragma once

#include <memory>

#include "app/run_model.hpp"

namespace optimal_tax::testing {

inline const RunTables& builtInRun() {
  static const std::unique_ptr<RunTables> tables = [] {
    auto computed = std::make_unique<RunTables>(Economy::builtIn());
    computeModel(*computed);
    return computed;
  }();
  return *tables;
}

// The built-in economy's type count and balance limit, for tests that build
// tables of its shape by hand.
inline constexpr int kBuiltInTypes = 100;
inline constexpr int kBuiltInBalanceLimit = 10;

}  // namespace optimal_tax::testing
