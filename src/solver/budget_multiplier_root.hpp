// The budget's multiplier of a first-best whose types separate given it.
//
// Where every type's part of the Lagrangian is its own once the budget's
// multiplier lambda is fixed, the first-best is the lambda at which the
// types' answers raise exactly the revenue required. The revenue rises
// with lambda (a dearer consumption is given out more sparingly), so the
// root is bracketed by factors of two from a first guess and then found by
// regula falsi on ln lambda with the Illinois rule (the end kept twice in a
// row has its gap halved), until a gap is within rounding of the flows the
// budget adds up or the bracket's ends are neighbouring doubles.
#pragma once

#include <functional>

#include "model/tables.hpp"
#include "optimum/schedule_problem.hpp"
#include "optimum/solver_status.hpp"

namespace optimal_tax {

// Every type's answer at lambda, stored by the caller; the revenue less the
// requirement, and the sum of the flows it adds up in absolute value (its
// rounding scale). False where some type has no answer.
using RevenueGapAt = std::function<bool(double lambda, double& gap, double& flows)>;

struct MultiplierRoot {
  // Solved, StepComputationFailed (a type without an answer) or
  // IterationLimit (no bracket, no root within the evaluations allowed, or
  // a gap that jumps across the root).
  SolverStatus status = SolverStatus::NotRun;
  double lambda = 0.0;
  int evaluations = 0;
};

// Whether every type's consumption has the price lambda m_i / w_i in its
// utility: a criterion that adds utilities themselves with positive, finite
// weights.
bool pricedByWeights(const ScheduleProblem& problem);

// A first multiplier: the weighted marginal utility of consumption at the
// bundles given, per unit of mass (1 where there is none).
double weightedMarginalUtility(const ScheduleProblem& problem, const Allocation& bundles);

// The root from first > 0. Where Solved, the last evaluation was at the
// lambda returned, so the answers the caller stored are the first-best's.
MultiplierRoot budgetMultiplierRoot(const RevenueGapAt& revenueGap, double first);

}  // namespace optimal_tax
