#include "flat_tax/grant.hpp"

#include "flat_tax/flat_tax_choice.hpp"

namespace optimal_tax {

GrantResult solveGrant(const SkillTable& n, double rate) {
  double previous = kGrantSecantFirst;
  double current = kGrantSecantSecond;
  double previousRevenue = netRevenue(n, rate, previous);
  GrantResult result;
  for (int iteration = 1; iteration <= kGrantSecantMaxIterations; ++iteration) {
    const double revenue = netRevenue(n, rate, current);
    const double next = current - ((current - previous) * revenue) / (revenue - previousRevenue);
    previous = current;
    current = next;
    previousRevenue = revenue;
    result.iterations = iteration;
    // The test is on the grant just evaluated; the grant kept is the new one.
    if (revenue * revenue < kGrantSecantTolerance) {
      break;
    }
  }
  result.grant = current;
  return result;
}

}  // namespace optimal_tax
