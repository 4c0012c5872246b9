#include "flat_tax/grant.hpp"

#include <cmath>

#include "flat_tax/flat_tax_choice.hpp"

namespace optimal_tax {

namespace {

struct RevenueGap {
  const SkillTable& n;
  double rate;
  double leisureWeight;
  double required;
  double operator()(double grant) const {
    return netRevenue(n, rate, grant, leisureWeight) - required;
  }
};

// The same for preferences of any form (the isoelastic worker's choice has
// no closed form) and types of any mass (equal when masses is empty).
struct PreferencesRevenueGap {
  const SkillTable& n;
  double rate;
  const Preferences& preferences;
  double required;
  const PerType& masses;
  double operator()(double grant) const {
    return netRevenue(n, rate, grant, preferences, masses) - required;
  }
};

template <typename Gap>
GrantResult secantGrant(const Gap& gap) {
  double previous = kGrantSecantFirst;
  double current = kGrantSecantSecond;
  double previousRevenue = gap(previous);
  GrantResult result;
  result.status = SolveStatus::Failed;
  for (int iteration = 1; iteration <= kGrantSecantMaxIterations; ++iteration) {
    const double revenue = gap(current);
    const double next = current - ((current - previous) * revenue) / (revenue - previousRevenue);
    previous = current;
    current = next;
    previousRevenue = revenue;
    result.iterations = iteration;
    if (!std::isfinite(next)) {
      break;
    }
    // The test is on the grant just evaluated; the grant kept is the new one.
    if (revenue * revenue < kGrantSecantTolerance) {
      result.status = SolveStatus::Converged;
      break;
    }
  }
  result.grant = current;
  return result;
}

template <typename Gap>
GrantResult bisectionGrant(const Gap& gap) {
  GrantResult result;
  result.status = SolveStatus::Failed;
  double lo = -0.1;
  double hi = 0.1;
  for (int widen = 0; widen < 60 && !(gap(lo) >= 0.0); ++widen) {
    lo *= 2.0;
  }
  for (int widen = 0; widen < 60 && !(gap(hi) <= 0.0); ++widen) {
    hi *= 2.0;
  }
  if (!(gap(lo) >= 0.0) || !(gap(hi) <= 0.0)) {
    return result;
  }
  for (;;) {
    const double middle = lo + (hi - lo) / 2.0;
    if (!(lo < middle && middle < hi)) {
      break;
    }
    (gap(middle) >= 0.0 ? lo : hi) = middle;
  }
  result.grant = std::fabs(gap(lo)) <= std::fabs(gap(hi)) ? lo : hi;
  result.status = SolveStatus::FellBack;
  return result;
}

template <typename Gap>
GrantResult solveGrantFor(const Gap& gap) {
  const GrantResult secant = secantGrant(gap);
  if (secant.status == SolveStatus::Converged) {
    return secant;
  }
  GrantResult fallback = bisectionGrant(gap);
  fallback.iterations = secant.iterations;
  return fallback;
}

}  // namespace

GrantResult solveGrant(const SkillTable& n, double rate, const Preferences& preferences,
                       double requiredRevenue, const PerType& masses) {
  // Types of equal mass with log-leisure preferences take the closed-form
  // worker of the built-in economy.
  if (masses.empty() && preferences.logLeisure()) {
    return solveGrant(n, rate, preferences.leisureWeight, requiredRevenue);
  }
  return solveGrantFor(PreferencesRevenueGap{n, rate, preferences, requiredRevenue, masses});
}

GrantResult solveGrant(const SkillTable& n, double rate, double leisureWeight,
                       double requiredRevenue) {
  return solveGrantFor(RevenueGap{n, rate, leisureWeight, requiredRevenue});
}

double balanceGrant(const SkillTable& n, double rate, const Preferences& preferences,
                    double requiredRevenue, double grant, const PerType& masses) {
  const PreferencesRevenueGap gap{n, rate, preferences, requiredRevenue, masses};
  const int types = static_cast<int>(n.size()) - 1;
  const double enough = kGrantBalance * types;
  double best = grant;
  double bestGap = gap(grant);
  if (!(std::fabs(bestGap) > enough)) {
    return grant;  // balanced to rounding already (the built-in economy's grants)
  }
  // Secant steps from the grant and a neighbour; the revenue is smooth in
  // the grant away from the types at zero hours, and falls as it rises.
  double previous = grant;
  double previousGap = bestGap;
  double current = grant + 1e-3 * (1.0 + std::fabs(grant));
  for (int step = 0; step < 60; ++step) {
    const double currentGap = gap(current);
    if (std::isfinite(currentGap) && std::fabs(currentGap) < std::fabs(bestGap)) {
      best = current;
      bestGap = currentGap;
    }
    if (!(std::fabs(bestGap) > enough) || currentGap == previousGap) {
      break;
    }
    const double next = current - currentGap * (current - previous) / (currentGap - previousGap);
    if (!std::isfinite(next)) {
      break;
    }
    previous = current;
    previousGap = currentGap;
    current = next;
  }
  return best;
}

}  // namespace optimal_tax
