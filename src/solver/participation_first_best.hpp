// The first-best when workers choose whether to work, type by type.
//
// A government that sees every worker's skill and cost of working adds the
// types' expected utilities with weights w_i and maximises sum_i w_i E_i
// subject to the budget sum_i m_i B_i = R, where for type i
//
//   E_i = u0 + F(k) (u - u0 - k) + s ln(1 + exp((k - mu) / s)),
//   B_i = F(k) (z - c) - (1 - F(k)) d,
//
// u = u(c, z) the workers' utility, u0 = u(d, 0) that of the type's
// non-workers, k the threshold on the cost below which its workers are sent
// to work (solver/participation_first_best_nlp.hpp has the same problem for
// a general solver). With lambda the budget's multiplier each type's part of
// the Lagrangian, w_i E_i + lambda m_i B_i, is its own. Put r = lambda m_i /
// w_i, what one unit of consumption given to the type costs in its utility:
//
//   the working bundle maximises u(c, z) - r (c - z):   u_c = r, -u_z = r,
//   the non-workers' consumption maximises u(d, 0) - r d:   u_c(d, 0) = r,
//   the threshold is k = u - u0 + r (z - c + d):
//
// the marginal worker's cost equals what its working adds, in utility and
// in revenue. Each holds within its bounds (the consumption floor, min_hours
// to max_hours, the threshold's reach). u is concave in (c, z), so given
// lambda each type's answer is unique; the revenue rises with lambda (a
// dearer consumption is given out more sparingly) and one root in ln lambda
// balances the budget.
//
// Solving a type's four unknowns together instead has stationary points at
// the threshold's lower reach, where almost nobody of the type works and its
// bundle no longer moves welfare: a general solver can stop there, and which
// of them it stops at turns on the last bits of its start. Here every
// threshold comes from its own condition.
#pragma once

#include "model/tables.hpp"
#include "optimum/schedule_problem.hpp"
#include "solver/nonlinear_solver.hpp"

namespace optimal_tax {

// How far the threshold on the cost of working may lie from the cost's
// location, in scales: beyond it the share sent to work differs from 0 or 1
// by less than exp(-40).
constexpr double kThresholdReach = 40.0;

// The first-best of a problem with a participation margin whose criterion
// adds expected utilities with positive weights (start: bundles inside the
// preferences' domain from which each type's first Newton search begins;
// transfer: the non-workers' first consumption). Solved, with the bundles,
// thresholds, non-workers' consumption and lambda as the budget's
// multiplier; SetupFailed where a weight is not positive or the criterion
// does not add utilities, StepComputationFailed where a type's problem has
// no maximum Newton's method can find (consumption's utility a straight
// line), IterationLimit where no multiplier balances the budget.
NonlinearSolution solveParticipationFirstBest(const ScheduleProblem& problem,
                                              const Allocation& start, double transfer);

}  // namespace optimal_tax
