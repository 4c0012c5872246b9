/*
 * Finds flat-tax grants from the revenue gap. RevenueGap refills one choice table on each call and
 * returns net revenue minus the requirement. solveGrant runs a secant search and, unless that
 * converges, a bracketing bisection; mostRevenue bisects for the least feasible grant;
 * balanceGrant refines a given grant with further secant steps. Every evaluation overwrites the
 * shared table, so after any search it holds the choices at the last grant tried, which need not
 * be the grant returned.
 */
#include "flat_tax/grant.hpp"

#include <cmath>

#include "flat_tax/flat_tax_choice.hpp"

namespace optimal_tax {

namespace {

// The revenue gap f(g) = R(t, g) - N R_required for the types' choices
// under the economy's preferences, summed over types of mass m_i (equal
// when masses is empty).
// The choices are made into a table the caller gives, sized for the types.
class RevenueGap {
 public:
  RevenueGap(const SkillTable& n, double rate, const Preferences& preferences, double required,
             const PerType& masses, LinearBudgetChoices& choices)
      : n_(n),
        rate_(rate),
        preferences_(preferences),
        required_(required),
        masses_(masses),
        choices_(choices) {}
  // Although this is const, it writes through choices_: every call replaces the whole table.
  double operator()(double grant) const {
    preferences_.chooseOnLinearBudget(rate_, grant, n_, choices_);
    return netRevenue(choices_, masses_) - required_;
  }

 private:
  const SkillTable& n_;
  double rate_;
  const Preferences& preferences_;
  double required_;
  const PerType& masses_;
  LinearBudgetChoices& choices_;
};

GrantResult secantGrant(const RevenueGap& gap) {
  double previous = kGrantSecantFirst;
  double current = kGrantSecantSecond;
  double previousRevenue = gap(previous);
  GrantResult result;
  result.status = SolveStatus::Failed;
  for (int iteration = 1; iteration <= kGrantSecantMaxIterations; ++iteration) {
    const double revenue = gap(current);
    // A zero divisor (two equal revenues) makes next infinite or not a number, which ends the loop
    // with status Failed.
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

GrantResult bisectionGrant(const RevenueGap& gap) {
  GrantResult result;
  result.status = SolveStatus::Failed;
  double lo = -0.1;
  double hi = 0.1;
  // Each bound doubles away from zero at most 60 times, reaching about 0.1 * 2^60. The negated
  // tests count a gap that is not a number as not yet bracketing.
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
    // Stops once no double lies strictly between the bounds, so the bracket is as narrow as
    // doubles allow.
    if (!(lo < middle && middle < hi)) {
      break;
    }
    (gap(middle) >= 0.0 ? lo : hi) = middle;
  }
  result.grant = std::fabs(gap(lo)) <= std::fabs(gap(hi)) ? lo : hi;
  // Even a bracketed root reports FellBack, which tells the caller that the secant search did not
  // converge.
  result.status = SolveStatus::FellBack;
  return result;
}

GrantResult solveGrantFor(const RevenueGap& gap) {
  const GrantResult secant = secantGrant(gap);
  if (secant.status == SolveStatus::Converged) {
    return secant;
  }
  GrantResult fallback = bisectionGrant(gap);
  // The count stays the secant's, so it counts only secant evaluations. A bisection that fails to
  // bracket leaves grant 0 with status Failed.
  fallback.iterations = secant.iterations;
  return fallback;
}

}  // namespace

GrantResult solveGrant(const SkillTable& n, double rate, const Preferences& preferences,
                       double requiredRevenue, const PerType& masses) {
  LinearBudgetChoices scratch(static_cast<int>(n.size()) - 1);
  return solveGrant(n, rate, preferences, requiredRevenue, masses, scratch);
}

GrantResult solveGrant(const SkillTable& n, double rate, const Preferences& preferences,
                       double requiredRevenue, const PerType& masses,
                       LinearBudgetChoices& scratch) {
  return solveGrantFor(RevenueGap{n, rate, preferences, requiredRevenue, masses, scratch});
}

std::optional<double> mostRevenue(const SkillTable& n, double rate, const Preferences& preferences,
                                  const PerType& masses) {
  LinearBudgetChoices choices(static_cast<int>(n.size()) - 1);
  auto feasibleAt = [&](double grant) {
    preferences.chooseOnLinearBudget(rate, grant, n, choices);
    return flatTaxFeasible(choices, preferences);
  };
  double feasible = 1.0;
  // Doubles from 1 (1, 2, 4, ...) until a grant is feasible, giving up once the grant passes 1e12.
  while (!feasibleAt(feasible)) {
    if (feasible > 1e12) {
      return std::nullopt;
    }
    feasible *= 2.0;
  }
  double infeasible = feasible - 1.0;
  // Steps downward from the feasible grant with doubling steps until a grant fails, keeping the
  // last grant that passed as the upper end.
  for (double step = 1.0; feasibleAt(infeasible); step *= 2.0) {
    if (step > 1e12) {
      break;  // feasible however far the grant falls: no most
    }
    feasible = infeasible;
    infeasible -= step;
  }
  for (int k = 0; k < 100; ++k) {
    const double middle = infeasible + (feasible - infeasible) / 2.0;
    if (!(infeasible < middle && middle < feasible)) {
      break;
    }
    (feasibleAt(middle) ? feasible : infeasible) = middle;
  }
  // The table still holds the last bisection trial, which may be infeasible, so the choices are
  // made again at the feasible end before summing.
  preferences.chooseOnLinearBudget(rate, feasible, n, choices);
  return netRevenue(choices, masses);
}

double balanceGrant(const SkillTable& n, double rate, const Preferences& preferences,
                    double requiredRevenue, double grant, const PerType& masses) {
  const int types = static_cast<int>(n.size()) - 1;
  LinearBudgetChoices choices(types);
  const RevenueGap gap{n, rate, preferences, requiredRevenue, masses, choices};
  // The tolerance grows with the type count: 100 types allow a gap of 1e-10. A gap that is not a
  // number fails the > test, so the grant is also returned unchanged.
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
  // The second point lies just above the grant: 0.2 gives 0.2 + 0.0012 = 0.2012.
  double current = grant + 1e-3 * (1.0 + std::fabs(grant));
  for (int step = 0; step < 60; ++step) {
    const double currentGap = gap(current);
    // Only finite gaps that shrink replace best, so the result is never further from balance than
    // the grant given.
    if (std::isfinite(currentGap) && std::fabs(currentGap) < std::fabs(bestGap)) {
      best = current;
      bestGap = currentGap;
    }
    // Equal gaps would divide by zero in the next step.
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
