// The program's search and the literal one behind one face, so that a test
// can state a behaviour once and hold both to it.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "refine/literal_search.hpp"
#include "refine/move_plan.hpp"
#include "refine/perturbation_search.hpp"
#include "support/built_in_run.hpp"

namespace optimal_tax::testing {

enum class SearchForm { Program, Literal };

inline std::string searchFormName(const ::testing::TestParamInfo<SearchForm>& instance) {
  return instance.param == SearchForm::Program ? "Program" : "Literal";
}

class SearchResults {
 public:
  explicit SearchResults(SearchForm form, int typeCount = kBuiltInTypes,
                         int balanceLimit = kBuiltInBalanceLimit)
      : form_(form),
        typeCount_(typeCount),
        literal_(std::make_unique<SearchTables>(typeCount, balanceLimit)),
        forward_(std::make_unique<ForwardTables>(typeCount, balanceLimit)) {}

  // The utilities must outlive every later read: predecessors are found
  // from them on demand.
  void search(const UtilityTables& utilities) {
    utilities_ = &utilities;
    if (form_ == SearchForm::Literal) {
      literalSearchPerturbations(utilities, *literal_);
    } else {
      searchPerturbations(utilities, *forward_);
    }
  }

  double value(TypeIndex i, int a, int b, int e) const {
    return form_ == SearchForm::Literal
               ? literal_->value[i][a + 1][b + 1][e + literal_->balanceLimit]
               : forwardValue(*forward_, i, a, b, e);
  }

  double finalValue(int a, int b) const {
    return form_ == SearchForm::Literal ? literal_->finalValue[a + 1][b + 1]
                                        : forward_->finalValue[a + 1][b + 1];
  }

  // The predecessor of cell (i, a, b, e), i = 2..N (e ignored for N).
  Predecessor predecessor(TypeIndex i, int a, int b, int e) const {
    if (form_ == SearchForm::Program) {
      return predecessorOf(*utilities_, *forward_, i, a, b, e);
    }
    if (i == typeCount_) {
      return Predecessor{static_cast<int>(literal_->finalFromA[a + 1][b + 1]),
                         static_cast<int>(literal_->finalFromB[a + 1][b + 1]),
                         static_cast<int>(literal_->finalFromE[a + 1][b + 1])};
    }
    const int e10 = e + literal_->balanceLimit;
    return Predecessor{static_cast<int>(literal_->fromA[i][a + 1][b + 1][e10]),
                       static_cast<int>(literal_->fromB[i][a + 1][b + 1][e10]),
                       static_cast<int>(literal_->fromE[i][a + 1][b + 1][e10])};
  }

  void plan(MovePlan& plan) const {
    if (form_ == SearchForm::Literal) {
      recoverPlanFromRecords(*literal_, plan);
    } else {
      recoverPlan(*utilities_, *forward_, plan);
    }
  }

 private:
  SearchForm form_;
  int typeCount_;
  const UtilityTables* utilities_ = nullptr;
  std::unique_ptr<SearchTables> literal_;
  std::unique_ptr<ForwardTables> forward_;
};

}  // namespace optimal_tax::testing
