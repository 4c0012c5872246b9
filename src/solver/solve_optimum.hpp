// The optimum of a run's economy, solved directly, and the first-best bound.
//
// The second-best optimum is first solved as a convex relaxation in
// utilities and incomes (solver/utility_space_nlp.hpp) from the refined
// allocation: when that answer passes the full problem's check
// (optimum/schedule_check.hpp), it is the global optimum. Otherwise the full
// problem is solved in bundles (solver/bundle_space_nlp.hpp) from the
// refined allocation and from the flat-tax one, and the better answer kept
// (a local optimum). The first-best is the same problem without incentive
// constraints, from the flat-tax allocation.
#pragma once

#include <vector>

#include "optimum/optimum_result.hpp"
#include "optimum/schedule_problem.hpp"
#include "pipeline/model_run.hpp"
#include "solver/nonlinear_solver.hpp"

namespace optimal_tax {

// The problem of the run's economy: its skills, preferences and criterion,
// and the revenue its best flat tax raised.
ScheduleProblem scheduleProblemOf(const ModelRun& run, bool incentiveCompatible);

OptimumResult solveSecondBest(const ModelRun& run);

// One solve from one start, checked: welfare, budget and bounds as the
// problem has them (with participation, the expected utilities, the shares
// and the transfer).
OptimumResult checkedAnswer(const ScheduleProblem& problem, const NonlinearSolution& solution,
                            const char* startName);

// How close to the relaxation's optimum, relative to it, an answer that
// passes the check must come to be certified global.
inline constexpr double kRelaxationBoundTolerance = 1e-9;

// A start of the second-best's solves, with its name in the report.
struct NamedStart {
  const Allocation& allocation;
  const char* name;
};

// The second-best of any problem: the relaxation from the first start and,
// where its answer fails the check, the full problem from every start, the
// best answer kept.
OptimumResult solveSecondBest(const ScheduleProblem& problem,
                              const std::vector<NamedStart>& starts);

FirstBestResult solveFirstBest(const ModelRun& run);

OptimumReport solveOptimum(const ModelRun& run);

}  // namespace optimal_tax
