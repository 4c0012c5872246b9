/*
 * Every remembered argument starts as NaN, which equals no double, so the first rebuild computes
 * every part.
 */
#include "model/moved_bundle_parts.hpp"

namespace optimal_tax {

MovedBundleParts::MovedBundleParts() {
  const double none = std::numeric_limits<double>::quiet_NaN();
  consumption.fill(none);
  consumptionPart.fill(none);
  income.fill(none);
  skill.fill(none);
  for (int slot = 0; slot < kSkills; ++slot) {
    hoursFeasible[slot].fill(false);
    hoursPart[slot].fill(none);
  }
}

}  // namespace optimal_tax
