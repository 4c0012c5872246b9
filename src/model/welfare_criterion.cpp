#include "model/welfare_criterion.hpp"

#include <cmath>

#include "model/constants.hpp"

namespace optimal_tax {

double criterionValue(double utility, const WelfareOptions& welfare) {
  if (welfare.criterion == WelfareCriterion::Utilitarian || utility == kInfeasible) {
    return utility;
  }
  return -std::exp(-welfare.aversion * utility) / welfare.aversion;
}

}  // namespace optimal_tax
