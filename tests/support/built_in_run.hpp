// The built-in economy computed once and shared by the tests that study it.
#pragma once

#include <memory>

#include "app/run_model.hpp"

namespace optimal_tax::testing {

inline const RunTables& builtInRun() {
  static const std::unique_ptr<RunTables> tables = [] {
    auto computed = std::make_unique<RunTables>();
    computeModel(*computed);
    return computed;
  }();
  return *tables;
}

}  // namespace optimal_tax::testing
