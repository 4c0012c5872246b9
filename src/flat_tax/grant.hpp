// The budget-balancing grant of a flat rate.
//
// Solves R(t, g) = N * R_required for the grant g by a secant search started
// from 0.05 and 0.03 on the gap f(g) = R(t, g) - N R_required:
// g' = g - (g - g_prev) f(g) / (f(g) - f(g_prev)). It stops once f(g)^2 < 0.01
// for the grant just evaluated, keeping the updated grant. Should it fail (a
// zero divisor, a grant that is not finite, 100 iterations without meeting
// the tolerance), bisection finds the root instead: f falls as the grant
// rises (a larger grant buys leisure and costs its own amount), so a bracket
// is widened about zero and halved as far as doubles allow.
#pragma once

#include <optional>

#include "model/preferences.hpp"
#include "model/solve_status.hpp"
#include "model/tables.hpp"

namespace optimal_tax {

struct GrantResult {
  double grant = 0.0;
  // Secant iterations run: revenue evaluations after the one at the first start.
  int iterations = 0;
  SolveStatus status = SolveStatus::Converged;
};

// The revenue is summed over types of mass m_i (the plain sum when masses
// is empty).
GrantResult solveGrant(const SkillTable& n, double rate, const Preferences& preferences,
                       double requiredRevenue, const PerType& masses = {});
// The same with the workers' choices made into scratch (sized for the
// types; its contents on return are the last trial grant's): a grid of
// rates then fills one table rather than zero-filling one per rate.
GrantResult solveGrant(const SkillTable& n, double rate, const Preferences& preferences,
                       double requiredRevenue, const PerType& masses, LinearBudgetChoices& scratch);

// The secant search's tolerance lets a grant stop short of the budget (its
// last step usually lands within rounding, but not always: 6.5e-6 of
// revenue for a wider spread of skills). A grant whose revenue gap exceeds
// kGrantBalance per type is carried on by further secant steps until it
// does not; one already within it is returned as it is, bit for bit.
inline constexpr double kGrantBalance = 1e-12;

// The most net revenue the rate raises with a grant every type can live
// with: revenue falls as the grant rises, and below the least grant at which
// every type's choice is feasible (consumption at its floor, hours within
// the bound) some type's is not, so the most is that grant's revenue,
// found by bisection. None where no grant up to 1e12 is feasible.
std::optional<double> mostRevenue(const SkillTable& n, double rate, const Preferences& preferences,
                                  const PerType& masses = {});

double balanceGrant(const SkillTable& n, double rate, const Preferences& preferences,
                    double requiredRevenue, double grant, const PerType& masses = {});

}  // namespace optimal_tax
