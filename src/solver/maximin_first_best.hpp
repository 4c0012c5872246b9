// The first-best of maximin: a government that sees skills and cares for
// the worst-off type alone gives every type the same utility level t, the
// highest the budget allows. Were one type above the rest, part of its
// consumption could raise everybody else.
//
// Given t each type's bundle is its own: the income z that delivers level t
// at the least net cost, minimising C_i(t, z) - z over the income bounds
// (C_i(t, z) the consumption that gives type i level t at income z, convex
// in z): C_z = 1 inside, the worker's marginal rate of substitution equal
// to its skill, no wedge. The revenue sum_i m_i (z_i - C_i(t, z_i)) falls
// as t rises (by sum_i m_i C_x at the best incomes), so one root in t meets
// the requirement.
#pragma once

#include "optimum/schedule_problem.hpp"
#include "solver/nonlinear_solver.hpp"

namespace optimal_tax {

// The first-best of a maximin problem (no incentive rows), from the start's
// least level: Solved with the bundles and the budget's multiplier dW/dR;
// SetupFailed where the problem is no maximin first-best,
// StepComputationFailed where some type has no level t at any income of its
// bounds, IterationLimit where no level meets the budget. The consumption
// floor is not imposed: the caller checks it.
NonlinearSolution solveMaximinFirstBest(const ScheduleProblem& problem, const Allocation& start);

}  // namespace optimal_tax
