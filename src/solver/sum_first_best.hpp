// The first-best of a criterion that adds utilities with weights, type by
// type given the budget's multiplier.
//
// Maximise sum_i w_i u_i subject to sum_i m_i (z_i - c_i) = R. With lambda
// the budget's multiplier, type i's part of the Lagrangian,
// w_i u(c_i, z_i) - lambda m_i (c_i - z_i), is its own: its bundle is the
// best at the price r_i = lambda m_i / w_i of its consumption in utility
// (solver/bundle_at_price.hpp), u_c = -u_z = r_i, no wedge, within the
// consumption floor and the income bounds. The revenue rises with lambda,
// and one root in it meets the requirement
// (solver/budget_multiplier_root.hpp). Each type's answer is unique, so the
// first-best is, and it is found to rounding however many types there are.
#pragma once

#include "model/tables.hpp"
#include "optimum/schedule_problem.hpp"
#include "solver/nonlinear_solver.hpp"

namespace optimal_tax {

// The first-best of problem (no incentive rows, no participation margin)
// whose criterion adds utilities with positive weights, each type's search
// starting from its bundle in start: Solved with the bundles and lambda as
// the budget's multiplier; SetupFailed where the problem is not of that
// kind, StepComputationFailed where some type has no best bundle at a
// price (consumption's utility a straight line), IterationLimit where no
// multiplier meets the budget.
NonlinearSolution solveSumFirstBest(const ScheduleProblem& problem, const Allocation& start);

}  // namespace optimal_tax
