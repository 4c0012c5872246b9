// The convex relaxation (and the reform that harms nobody, which has the
// same rows) solved by a primal-dual interior-point method of its own, whose
// Newton systems are banded (solver/relaxation_functions.hpp): each
// iteration costs one banded factorisation and two solves, linear in the
// number of types.
//
// Minimise f(v) subject to c(v) - s = 0, s >= 0, with multipliers y >= 0.
// Each iteration takes Mehrotra's predictor (the Newton step towards
// s_k y_k = 0) and corrector (towards s_k y_k = sigma mu, the centring
// sigma = (mu_aff / mu)^3 from how far the predictor got, plus the
// predictor's second-order term) with the same factorisation of
//
//     (Hess(f - y^T c) + J^T diag(y/s) J) dv = -(grad f - J^T y) - J^T h,
//     h_k = r_k / s_k + (y_k / s_k)(c_k - s_k),
//
// then ds = J dv + c - s and dy_k = -(h_k + (y_k / s_k) (J dv)_k), r the
// complementarity residual. Steps keep a fraction of each slack and
// multiplier; the primal step is halved while a point leaves the functions'
// domain. The income bounds' slacks are their values, so every iterate has
// its incomes inside their bounds.
//
// The problem is convex, so the point it converges to is the relaxation's
// global optimum; it is checked against the full problem like any other
// answer. Where it does not converge (iteration limit, no progress, a
// system it cannot factorise), it says so, and the caller turns to the
// general solver.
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
