#include "flat_tax/linear_tax_search.hpp"

#include "flat_tax/flat_tax_choice.hpp"
#include "flat_tax/grant.hpp"

namespace optimal_tax {

void evaluateFlatRates(const SkillTable& n, FlatRateTable& rows) {
  for (int k = kMinRatePercent; k <= kMaxRatePercent; ++k) {
    FlatRateRow& row = rows[k - kMinRatePercent];
    row.rate = static_cast<double>(k) * kRateGridStep;
    const GrantResult grant = solveGrant(n, row.rate);
    row.grant = grant.grant;
    row.grantIterations = grant.iterations;
    row.welfare = flatTaxWelfare(n, row.rate, row.grant);
  }
}

int chooseFlatRate(const FlatRateTable& rows) {
  double best = kInfeasible;
  int chosen = 0;
  for (int k = 0; k < kRateCount; ++k) {
    if (best < rows[k].welfare) {
      best = rows[k].welfare;
      chosen = k;
    }
  }
  return chosen;
}

FlatTax searchLinearTax(const SkillTable& n, FlatRateTable& rows) {
  evaluateFlatRates(n, rows);
  const FlatRateRow& chosen = rows[chooseFlatRate(rows)];
  return FlatTax{chosen.rate, chosen.grant, chosen.welfare};
}

}  // namespace optimal_tax
