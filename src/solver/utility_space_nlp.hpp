// The second-best problem in utilities and incomes: a convex relaxation that
// an interior-point solver settles in a few cheap steps.
//
// Written below for log-leisure preferences. With isoelastic ones,
// u = U(c) - v(z/n), consumption is C = U^-1(u + v(z/n)): U is concave and
// increasing, so U^-1 is convex and increasing, and v is convex, so C is
// convex in (u, z) just the same; the downward constraint's gap
// v(z/n_i) - v(z/n_{i-1}) = -a z^(1+1/e) (a > 0, the skill below smaller)
// is concave. The relaxation stays convex for either form.
//
// With u_i = ln c_i + beta ln(1 - z_i / n_i) as the variable in place of c_i,
//
//     c_i = C_i(u_i, z_i) = exp(u_i) (1 - z_i / n_i)^(-beta),
//
// which is convex (its logarithm is u_i - beta ln(1 - z_i / n_i)). Type i's
// utility of the bundle below is ln c_{i-1} + beta ln(1 - z_{i-1} / n_i), so
// the downward incentive constraint reads
//
//     u_i - u_{i-1} + beta ln(1 - z_{i-1} / n_{i-1}) - beta ln(1 - z_{i-1} / n_i) >= 0,
//
// a concave function of z_{i-1} (the skill below is the smaller) and so a
// convex set. Keeping only these, income rising with skill, the budget as
// sum_i (z_i - C_i) >= R (concave), and the income bounds, the problem
//
//     maximise sum_i W(u_i)   (W concave)
//
// is convex: any point the solver stops at is its global optimum. The upward
// incentive constraints (not convex in these variables) and the consumption
// floor are left out. Every feasible schedule of the full problem is feasible
// here, so an answer of the relaxation that passes the full problem's check
// (every pair of types, the budget held with equality, the bounds) is the
// global optimum of the full problem. With income rising and the downward
// constraints binding, the upward ones usually hold by single crossing, and
// the check says whether they do.
//
// The Hessian of the Lagrangian keeps one 2x2 block per type (u_i, z_i), and
// with convexity the solver's Newton systems need no correction of their
// inertia: one factorisation per iteration.
#pragma once

#include <IpTNLP.hpp>

#include "model/tables.hpp"
#include "optimum/schedule_problem.hpp"
#include "solver/nonlinear_solver.hpp"

namespace optimal_tax {

// The relaxation of problem (whose incentiveCompatible must be true), to be
// solved from start; the answer, in bundles, goes to solution when the
// solver finishes.
Ipopt::SmartPtr<Ipopt::TNLP> utilitySpaceNlp(const ScheduleProblem& problem,
                                             const Allocation& start, NonlinearSolution& solution);

}  // namespace optimal_tax
