// The convex relaxation (and the reform that harms nobody, which has the
// same rows) solved by a primal-dual interior-point method of its own, whose
// Newton systems are banded (solver/relaxation_functions.hpp): each
// iteration costs one banded factorisation and a few solves, linear in the
// number of types. The first-best is the same problem without incentive and
// rising rows.
//
// Minimise f(v) subject to c(v) - s = 0, s >= 0, with multipliers y >= 0.
// Each iteration takes Mehrotra's predictor (the Newton step towards
// s_k y_k = 0) and corrector (towards s_k y_k = sigma mu, the centring
// sigma = (mu_aff / mu)^3 from how far the predictor got, plus the
// predictor's second-order term) with the same factorisation of the
// quasi-definite system
//
// clang-format off
//     [ Hess(f - y^T c) + J_R^T diag(y/s) J_R    J_K^T        ] [dv]   [ -(grad f - J^T y) - J_R^T h_R ]
//     [ J_K                                      -diag(s/y)   ] [ w] = [ -(c - s)_K - r_K / y_K         ]
// clang-format on
//
// where K are the incentive and rising rows (kept as rows, multiplier
// step dy = -w) and R the rows folded in (the bounds, the level rows),
// h_k = r_k / s_k + (y_k / s_k)(c_k - s_k), r the complementarity residual;
// then ds = J dv + c - s and dy_k = -(h_k + (y_k / s_k) (J dv)_k) on R. The
// budget is the system's border (solver/relaxation_functions.hpp). Steps
// keep a fraction of each slack and multiplier; the primal step is halved
// while a point leaves the functions' domain or multiplies the optimality
// residual. The income bounds' slacks are their values, so every iterate
// has its incomes inside their bounds.
//
// The problem is convex, so the point it converges to is the relaxation's
// global optimum; it is checked against the full problem like any other
// answer. Where it does not converge (iteration limit, no progress, a
// system it cannot factorise), it starts once more with other slacks
// (InteriorPointOptions::secondStartSlack); where that does not
// converge either, it says why, and the caller turns to the general solver.
#pragma once

#include "model/tables.hpp"
#include "optimum/schedule_problem.hpp"
#include "solver/interior_point_options.hpp"
#include "solver/nonlinear_solver.hpp"

namespace optimal_tax {

// The relaxation of problem (the reform where problem.levelFloors is given)
// from start; the answer in bundles, with the budget's multiplier (or the
// floors', per unit of utility).
NonlinearSolution solveRelaxationByInteriorPoint(const ScheduleProblem& problem,
                                                 const Allocation& start,
                                                 const InteriorPointOptions& options = {});

}  // namespace optimal_tax
