// The first-best when workers choose whether to work at all: a government
// that sees every worker's skill and cost of working. Variables, type by
// type: the working bundle (c_i, z_i), the consumption d_i of the type's
// non-workers and the threshold k_i on the cost below which the type's
// workers are sent to work (a share F(k_i), F the logistic distribution
// function of the cost). Maximise sum_i w_i W(E_i),
//
//   E_i = u0_i + F(k_i) (u_i - u0_i - k_i) + s ln(1 + exp((k_i - mu) / s)),
//
// u_i = u_i(c_i, z_i), u0_i = u(d_i, 0) (model/participation_margin.hpp),
// subject to the budget sum_i m_i [F(k_i) (z_i - c_i + d_i) - d_i] = R and
// the bounds: min_hours n_i <= z_i <= max_hours n_i, c_i and d_i at least
// min_consumption. Without incentive constraints each type's terms are its
// own: the Hessian of the Lagrangian is one 4x4 block per type (eight
// entries of its lower triangle), and at the answer
// k_i = u_i - u0_i + (eta / lambda_i) (z_i - c_i + d_i): the marginal
// worker's cost equals what its working adds, in utility and in revenue.
#pragma once

#include <IpTNLP.hpp>

#include "model/tables.hpp"
#include "optimum/schedule_problem.hpp"
#include "solver/nonlinear_solver.hpp"

namespace optimal_tax {

Ipopt::SmartPtr<Ipopt::TNLP> participationFirstBestNlp(const ScheduleProblem& problem,
                                                       const Allocation& start,
                                                       double startTransfer,
                                                       NonlinearSolution& solution);

}  // namespace optimal_tax
