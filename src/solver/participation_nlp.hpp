// The schedule problem when workers choose whether to work at all, in
// bundles: variables c_1..c_N, z_1..z_N (the working bundles) and c0, the
// transfer to those who do not work (model/participation_margin.hpp).
//
// Maximise sum_i w_i W(E_i), E_i = u0 + s ln(1 + exp((u_i - u0 - mu) / s)),
// u_i = u_i(c_i, z_i), u0 = u(c0, 0), subject to
//
//   sum_i m_i [p_i (z_i - c_i) - (1 - p_i) c0] = R     (the budget),
//   the downward and upward incentive constraints between neighbouring
//   working bundles and income rising, as without the margin
//   (solver/bundle_space_nlp.hpp), save where a bundle is taken as beyond
//   the reach of the type above, whose least hours it would not fill
//   (solver/neighbour_incentive_rows.hpp),
//   min_hours n_i <= z_i <= max_hours n_i, c_i >= min_consumption,
//   c0 >= min_consumption.
//
// The shares make the problem non-convex: its answers are local optima.
// Each type's terms couple its bundle with c0, so the Hessian of the
// Lagrangian is one 2x2 block per type, a row of 2N entries for c0 and the
// entry (c0, c0): 5N + 1 entries, each Newton step linear in N.
//
// Without incentive constraints and with each type's own transfer and
// threshold on the cost, the first-best (solver/participation_first_best_nlp.hpp).
#pragma once

#include <IpTNLP.hpp>

#include "model/tables.hpp"
#include "optimum/schedule_problem.hpp"
#include "solver/neighbour_incentive_rows.hpp"
#include "solver/nonlinear_solver.hpp"

namespace optimal_tax {

// startMultipliers, where not empty, are the solve's first multipliers (of
// every row and bound, laid out as this problem's); the answer's go into
// solution.multipliers. beyond says which bundles lie beyond the reach of
// the type above (empty: none).
Ipopt::SmartPtr<Ipopt::TNLP> participationNlp(const ScheduleProblem& problem,
                                              const Allocation& start, double startTransfer,
                                              const Multipliers& startMultipliers,
                                              const BeyondReach& beyond,
                                              NonlinearSolution& solution);

}  // namespace optimal_tax
