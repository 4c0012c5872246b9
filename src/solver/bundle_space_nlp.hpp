// The schedule problem in bundles: variables c_1..c_N and z_1..z_N.
//
// The objective's Hessian has one 2x2 block per type (welfare couples c_i
// and z_i through W''); every constraint's Hessian is diagonal or lies in
// one type's block, so the Hessian of the Lagrangian has 3N entries and each
// Newton step costs time linear in N. Rows: the budget; with incentive
// constraints (the second-best), the downward constraint of types 2..N, the
// upward constraint of types 1..N-1 (in a rising function of u that the
// preferences keep defined where a type could not earn the bundle), and
// income rising from type to type; for maximin the epigraph's rows.
#pragma once

#include <IpTNLP.hpp>

#include "model/tables.hpp"
#include "optimum/schedule_problem.hpp"
#include "solver/nonlinear_solver.hpp"

namespace optimal_tax {

// The problem, to be solved from start; the answer goes to solution when the
// solver finishes.
Ipopt::SmartPtr<Ipopt::TNLP> bundleSpaceNlp(const ScheduleProblem& problem, const Allocation& start,
                                            NonlinearSolution& solution);

}  // namespace optimal_tax
