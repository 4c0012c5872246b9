// The built-in economy computed once and shared by the tests that study it.
#pragma once

#include <memory>

#include "pipeline/model_run.hpp"

namespace optimal_tax::testing {

inline const ModelRun& builtInRun() {
  static const std::unique_ptr<ModelRun> tables = [] {
    auto computed = std::make_unique<ModelRun>(Economy::builtIn());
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
