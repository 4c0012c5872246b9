// The schedule problem handed to a nonlinear-programming solver: Ipopt, an
// interior-point method for large sparse problems with smooth constraints,
// given exact first and second derivatives.
//
// Variables are c_1..c_N and z_1..z_N. The objective's Hessian has one 2x2
// block per type (welfare couples c_i and z_i through W''); every
// constraint's Hessian is diagonal, so the Hessian of the Lagrangian has
// 3N entries and each Newton step costs time linear in N.
#pragma once

#include <string>

#include "model/tables.hpp"
#include "optimum/schedule_problem.hpp"

namespace optimal_tax {

struct NonlinearSolution {
  bool converged = false;  // the solver reports success (to be checked, not trusted)
  std::string status;      // the solver's own account, in words
  Allocation allocation;
  // d W* / d R taken with the opposite sign: the welfare one more unit of
  // revenue (less required of the types) would buy.
  double budgetMultiplier = 0.0;
  int iterations = 0;
};

// Solves the problem from the given starting allocation (moved inside the
// bounds where it lies outside). Nothing reaches standard output.
NonlinearSolution solveScheduleProblem(const ScheduleProblem& problem, const Allocation& start);

// Solves the second-best problem's convex relaxation in utilities and
// incomes (optimum/utility_space_nlp.hpp): a global optimum of the
// relaxation, to be checked against the full problem, and much cheaper to
// find. The answer is given in bundles.
NonlinearSolution solveRelaxedScheduleProblem(const ScheduleProblem& problem,
                                              const Allocation& start);

}  // namespace optimal_tax
