#include "model/welfare_criterion.hpp"

#include <cmath>
#include <limits>

#include "model/constants.hpp"

namespace optimal_tax {

double criterionValue(double utility, const WelfareOptions& welfare) {
  if (welfare.criterion != WelfareCriterion::InequalityAverse || utility == kInfeasible) {
    return utility;
  }
  return -std::exp(-welfare.aversion * utility) / welfare.aversion;
}

WelfareSum::WelfareSum(const WelfareOptions& welfare, const PerType& weights)
    : welfare_(welfare),
      weights_(weights),
      maximin_(welfare.criterion == WelfareCriterion::Maximin),
      value_(maximin_ ? std::numeric_limits<double>::infinity() : 0.0) {}

void WelfareSum::add(TypeIndex i, double utility) {
  if (maximin_) {
    // A NaN utility must not vanish from the minimum.
    value_ = utility < value_ || std::isnan(utility) ? utility : value_;
    return;
  }
  if (weights_.empty()) {
    value_ = value_ + criterionValue(utility, welfare_);
    return;
  }
  // A type of no social weight adds nothing, whatever its bundle.
  const double weight = weights_[static_cast<std::size_t>(i)];
  if (weight != 0.0) {
    value_ = value_ + weight * criterionValue(utility, welfare_);
  }
}

}  // namespace optimal_tax
