/*
 * For each rate of the grid, finds the grant that balances the budget when workers may also choose
 * not to work, rebuilds the working bundles at that grant and scores them into the rate's row.
 * Every trial grant rewrites one Allocation through workingBundlesUnderFlatTax before revenue is
 * read from it, so each surplus comes from bundles of that grant. Rows are run through
 * forEachRate, each worker with its own Allocation, and chosenFlatTax then picks among them.
 */
#include "flat_tax/participation_flat_tax.hpp"

#include <cmath>
#include <vector>

#include "flat_tax/grant.hpp"
#include "flat_tax/rates_on_threads.hpp"
#include "model/participation_measures.hpp"

namespace optimal_tax {

namespace {

// The budget's surplus over the requirement at one grant.
double budgetSurplus(const SkillTable& n, double rate, double grant, const Model& model,
                     double requiredRevenue, Allocation& bundles) {
  // The bundles must be refilled at this grant before revenue is read, since the same Allocation
  // serves every trial grant.
  workingBundlesUnderFlatTax(n, rate, grant, model, bundles);
  return participationRevenue(bundles, grant, n, model) - requiredRevenue;
}

bool bundlesFeasible(const Allocation& bundles, const SkillTable& n, const Model& model) {
  for (TypeIndex i = 1; i <= bundles.typeCount(); ++i) {
    if (!isFeasible(bundles.c[i], hoursFor(bundles.z[i], n[i]), *model.preferences)) {
      return false;
    }
  }
  return true;
}

}  // namespace

void workingBundlesUnderFlatTax(const SkillTable& n, double rate, double grant, const Model& model,
                                Allocation& bundles) {
  const Preferences& preferences = *model.preferences;
  const double least = model.participation->minHours;
  // Types run 1..typeCount, so slot 0 of n and of the bundles is never touched here.
  for (TypeIndex i = 1; i <= bundles.typeCount(); ++i) {
    const LinearBudgetChoice choice = preferences.chooseOnLinearBudget(rate, grant, n[i]);
    bundles.z[i] = choice.income;
    bundles.c[i] = choice.consumption;
    // A type whose own choice falls below min_hours is moved up to exactly min_hours on the same
    // budget line: with least 0.05, n_i 2, t 0.2 and g 0.3 it gets z = 0.1 and c = 0.3 + 0.8 * 0.1
    // = 0.38.
    if (choice.hours < least) {
      bundles.z[i] = least * n[i];
      bundles.c[i] = grant + (1.0 - rate) * bundles.z[i];
    }
  }
}

GrantResult participationGrant(const SkillTable& n, double rate, const Model& model,
                               double requiredRevenue) {
  GrantResult result;
  result.status = SolveStatus::Failed;
  Allocation bundles(static_cast<int>(n.size()) - 1);
  // The tolerance grows with the number of types: kGrantBalance for each one.
  const double tolerance = kGrantBalance * bundles.typeCount();
  double low = model.preferences->minConsumption;
  double lowSurplus = budgetSurplus(n, rate, low, model, requiredRevenue, bundles);
  // Written as a negation so that a NaN surplus also counts as short.
  if (!(lowSurplus >= 0.0)) {
    return result;  // even the least transfer leaves the budget short
  }
  // High starts at 1 and doubles until it lies above the floor, so a floor of 0.01 leaves it at 1.
  double high = 1.0;
  while (high <= low) {
    high *= 2.0;
  }
  double highSurplus = budgetSurplus(n, rate, high, model, requiredRevenue, bundles);
  // Each doubling moves the old high end down to become the low end, so the bracket always has a
  // non-negative surplus at low; past 1e12 no root is sought.
  while (highSurplus > 0.0) {
    if (high > 1e12) {
      return result;
    }
    low = high;
    lowSurplus = highSurplus;
    high *= 2.0;
    highSurplus = budgetSurplus(n, rate, high, model, requiredRevenue, bundles);
  }
  // A NaN surplus ends the doubling loop above without a sign, so it is caught here.
  if (!std::isfinite(highSurplus)) {
    return result;
  }
  // False position, halving the retained end's value when the same end is
  // kept twice (Illinois), until the surplus is within rounding.
  int keptSide = 0;
  double grant = low;
  double surplus = lowSurplus;
  for (int k = 0; k < 200; ++k) {
    // The zero of the line through both ends: low 0 with surplus 2 and high 1 with surplus -2 give
    // grant = 1 - (-2)(1 - 0)/(-4) = 0.5.
    grant = high - highSurplus * (high - low) / (highSurplus - lowSurplus);
    // A point outside the open bracket, from rounding or a NaN, is replaced by the midpoint.
    if (!(grant > low && grant < high)) {
      grant = 0.5 * (low + high);
    }
    surplus = budgetSurplus(n, rate, grant, model, requiredRevenue, bundles);
    result.iterations = k + 1;
    // A grant equal to an end means the bracket can shrink no further in double precision.
    if (std::fabs(surplus) <= tolerance || !(grant > low && grant < high)) {
      break;
    }
    if (surplus > 0.0) {
      low = grant;
      lowSurplus = surplus;
      // keptSide 1 means the low end moved last time too, so the high end was kept twice and its
      // surplus is halved to pull the next point towards it.
      highSurplus *= keptSide == 1 ? 0.5 : 1.0;
      keptSide = 1;
    } else {
      high = grant;
      highSurplus = surplus;
      lowSurplus *= keptSide == -1 ? 0.5 : 1.0;
      keptSide = -1;
    }
  }
  result.grant = grant;
  // The grant from the last step is returned even when the tolerance was not met, marked FellBack.
  result.status = std::fabs(surplus) <= tolerance ? SolveStatus::Converged : SolveStatus::FellBack;
  return result;
}

FlatTaxResult searchParticipationFlatTax(const SkillTable& n, const Economy& economy,
                                         const Model& model, FlatRateTable& rows, int threads) {
  const int types = static_cast<int>(n.size()) - 1;
  const int rates = economy.rateCount();
  threads = threads > 0 ? threads : rateThreads(types, rates);
  // One Allocation per worker, so no two threads ever write the same bundles.
  std::vector<Allocation> scratch(static_cast<std::size_t>(threads), Allocation(types));
  forEachRate(rates, threads, [&](int k, int worker) {
    FlatRateRow& row = rows[static_cast<std::size_t>(k)];
    row.rate = economy.rateAt(k);
    const GrantResult grant = participationGrant(n, row.rate, model, economy.requiredRevenue());
    row.grant = grant.grant;
    row.grantIterations = grant.iterations;
    row.grantStatus = grant.status;
    // A row is reset before anything is known, so a failed grant leaves it infeasible with welfare
    // 0.
    row.feasible = false;
    row.welfare = 0.0;
    if (grant.status == SolveStatus::Failed) {
      return;
    }
    Allocation& bundles = scratch[static_cast<std::size_t>(worker)];
    // The grant search's bundles live inside participationGrant, so the bundles at the found grant
    // are built again here.
    workingBundlesUnderFlatTax(n, row.rate, row.grant, model, bundles);
    if (bundlesFeasible(bundles, n, model)) {
      row.welfare = participationWelfare(bundles, row.grant, n, model);
      // A welfare that is not finite makes the rate infeasible and is stored as 0.
      row.feasible = std::isfinite(row.welfare);
      row.welfare = row.feasible ? row.welfare : 0.0;
    }
  });
  // Its grant balances the budget already, to within kGrantBalance per type.
  return chosenFlatTax(rows);
}

}  // namespace optimal_tax
