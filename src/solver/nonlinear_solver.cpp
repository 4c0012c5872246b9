#include "solver/nonlinear_solver.hpp"

#include <IpIpoptApplication.hpp>
#include <IpSolveStatistics.hpp>
#include <IpTNLP.hpp>
#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>

#include "model/participation_measures.hpp"
#include "solver/beyond_reach.hpp"
#include "solver/bundle_space_nlp.hpp"
#include "solver/ipopt_band_linear_solver.hpp"
#include "solver/participation_first_best_nlp.hpp"
#include "solver/participation_nlp.hpp"
#include "solver/relaxation_interior_point.hpp"
#include "solver/utility_space_nlp.hpp"

namespace optimal_tax {

namespace {

constexpr double kBudgetRoundingPerType = 1e-14;

// Most solves of the participation problem as the choice of which bundles
// lie beyond reach is revised (solver/beyond_reach.hpp): each round moves
// only pairs whose constraint binds, and each pair comes within reach from
// its bound at most once.
constexpr int kReachRounds = 8;

// What the participation problem maximises at an answer: welfare, or the
// reform's revenue.
double participationObjective(const ScheduleProblem& problem, const NonlinearSolution& answer) {
  return problem.reform()
             ? participationRevenue(answer.allocation, answer.transfer, problem.n, problem.model)
             : welfareOf(answer.allocation, answer.transfer, problem.n, problem.model);
}

SolverStatus statusOf(Ipopt::ApplicationReturnStatus status) {
  switch (status) {
    case Ipopt::Solve_Succeeded:
      return SolverStatus::Solved;
    case Ipopt::Solved_To_Acceptable_Level:
      return SolverStatus::SolvedToAcceptableLevel;
    case Ipopt::Infeasible_Problem_Detected:
      return SolverStatus::Infeasible;
    case Ipopt::Search_Direction_Becomes_Too_Small:
      return SolverStatus::SearchDirectionTooSmall;
    case Ipopt::Diverging_Iterates:
      return SolverStatus::DivergingIterates;
    case Ipopt::Maximum_Iterations_Exceeded:
      return SolverStatus::IterationLimit;
    case Ipopt::Maximum_CpuTime_Exceeded:
      return SolverStatus::TimeLimit;
    case Ipopt::Restoration_Failed:
      return SolverStatus::RestorationFailed;
    case Ipopt::Error_In_Step_Computation:
      return SolverStatus::StepComputationFailed;
    case Ipopt::Invalid_Number_Detected:
      return SolverStatus::InvalidNumber;
    case Ipopt::Not_Enough_Degrees_Of_Freedom:
      return SolverStatus::TooFewDegreesOfFreedom;
    case Ipopt::Insufficient_Memory:
      return SolverStatus::OutOfMemory;
    case Ipopt::Invalid_Problem_Definition:
    case Ipopt::Invalid_Option:
      return SolverStatus::SetupFailed;
    default:
      return SolverStatus::OtherFailure;
  }
}

void applyOptions(Ipopt::OptionsList& list, const SolverOptions& options) {
  list.SetStringValue("sb", "yes");
  list.SetIntegerValue("print_level", 0);
  list.SetNumericValue("tol", options.tolerance);
  list.SetNumericValue("acceptable_tol", options.acceptableTolerance);
  list.SetIntegerValue("max_iter", options.maxIterations);
  list.SetNumericValue("constr_viol_tol", options.constraintTolerance);
  list.SetNumericValue("bound_relax_factor", options.boundRelaxFactor);
  list.SetNumericValue("mu_init", options.initialBarrier);
  list.SetIntegerValue("mumps_scaling", options.linearSystemScaling ? 77 : 0);
  list.SetIntegerValue("mumps_pivot_order", options.linearSystemOrdering);
  list.SetIntegerValue("mumps_permuting_scaling", options.linearSystemMatching ? 7 : 0);
  list.SetIntegerValue("mumps_mem_percent", options.workspaceMarginPercent);
  for (const char* name : {"bound_push", "bound_frac", "slack_bound_push", "slack_bound_frac"}) {
    list.SetNumericValue(name, options.boundPush);
  }
  list.SetIntegerValue("min_refinement_steps", options.minRefinementSteps);
  if (!options.gradientBasedScaling) {
    list.SetStringValue("nlp_scaling_method", "none");
  }
  if (options.warmStart) {
    list.SetStringValue("warm_start_init_point", "yes");
    for (const char* name :
         {"warm_start_bound_push", "warm_start_bound_frac", "warm_start_slack_bound_push",
          "warm_start_slack_bound_frac", "warm_start_mult_bound_push"}) {
      list.SetNumericValue(name, options.boundPush);
    }
  }
  if (options.bandLinearSolver) {
    list.SetStringValue("linear_solver", kBandLinearSolverName);
  }
  if (options.checkDerivatives) {
    list.SetStringValue("derivative_test", "second-order");
    // At the start itself, not at a random point near it that may lie next
    // to a pole of the utility, where finite differences lose their digits.
    list.SetNumericValue("point_perturbation_radius", 0.0);
    list.SetIntegerValue("max_iter", 0);
  }
}

// The count the derivative checker printed, or -1.
int derivativeErrorsIn(const std::string& journal) {
  if (journal.find("No errors detected by derivative checker") != std::string::npos) {
    return 0;
  }
  const std::size_t at = journal.find("Derivative checker detected");
  int errors = -1;
  if (at != std::string::npos &&
      std::sscanf(journal.c_str() + at, "Derivative checker detected %d", &errors) != 1) {
    errors = -1;
  }
  return errors;
}

// Runs Ipopt on nlp, which writes its answer into solution when it finishes.
void runIpopt(const Ipopt::SmartPtr<Ipopt::TNLP>& nlp, const SolverOptions& options,
              NonlinearSolution& solution) {
  if (options.check()) {
    solution.status = SolverStatus::SetupFailed;
    return;
  }
  // No console journal at all: nothing the solver says reaches standard
  // output. The derivative checker's findings go to a journal in memory.
  Ipopt::SmartPtr<Ipopt::IpoptApplication> app = new Ipopt::IpoptApplication(false);
  applyOptions(*app->Options(), options);
  std::ostringstream journalText;
  // The solver's warnings, kept to learn whether the linear algebra ran out
  // of memory: it then says so (MUMPS's error -13) and the solve fails in a
  // way that looks like any other.
  std::ostringstream warnings;
  Ipopt::SmartPtr<Ipopt::StreamJournal> warningJournal =
      new Ipopt::StreamJournal("warnings", Ipopt::J_WARNING);
  warningJournal->SetOutputStream(&warnings);
  warningJournal->SetAllPrintLevels(Ipopt::J_WARNING);
  app->Jnlst()->AddJournal(Ipopt::GetRawPtr(warningJournal));
  if (options.checkDerivatives) {
    Ipopt::SmartPtr<Ipopt::StreamJournal> journal =
        new Ipopt::StreamJournal("derivative-checker", Ipopt::J_DETAILED);
    journal->SetOutputStream(&journalText);
    journal->SetAllPrintLevels(Ipopt::J_DETAILED);
    app->Jnlst()->AddJournal(Ipopt::GetRawPtr(journal));
  }
  // No options file either: a stray ipopt.opt in the working directory must
  // not change the answer.
  if (app->Initialize("") != Ipopt::Solve_Succeeded) {
    solution.status = SolverStatus::SetupFailed;
    return;
  }
  solution.status = statusOf(app->OptimizeTNLP(nlp));
  if (!solution.converged() && warnings.str().find("INFO(1) =-13") != std::string::npos) {
    solution.status = SolverStatus::OutOfMemory;
  }
  if (solution.converged() && !solution.answerDefined) {
    solution.status = SolverStatus::InvalidNumber;
  }
  Ipopt::SmartPtr<Ipopt::SolveStatistics> statistics = app->Statistics();
  if (Ipopt::IsValid(statistics)) {
    solution.iterations = statistics->IterationCount();
  }
  if (options.checkDerivatives) {
    solution.derivativeErrors = derivativeErrorsIn(journalText.str());
  }
}

// The band solver first; where the solve fails with it (or where this
// Ipopt takes no solver in its place), MUMPS from the same start.
void solveWithIpopt(const Ipopt::SmartPtr<Ipopt::TNLP>& nlp, const SolverOptions& options,
                    NonlinearSolution& solution) {
  SolverOptions general = options;
  general.bandLinearSolver = false;
  if (!options.bandLinearSolver || options.checkDerivatives) {
    runIpopt(nlp, general, solution);
    solution.generalLinearSolver = true;
    return;
  }
  {
    SolverOptions banded = options;
    if (options.bandIterationLimit > 0) {
      banded.maxIterations = std::min(options.maxIterations, options.bandIterationLimit);
    }
    const BandLinearSolverScope scope;
    runIpopt(nlp, banded, solution);
  }
  if (solution.converged()) {
    return;
  }
  const int banded = solution.iterations;
  solution = NonlinearSolution{};  // nothing of the failed solve carries over
  runIpopt(nlp, general, solution);
  solution.iterations += banded;
  solution.generalLinearSolver = true;
}

// The participation problem's options: unscaled, for the transfer's
// gradient sums over every type (SolverOptions), and with tolerances no
// finer than the budget's rounding. The budget's row sums a term for every
// type, each of order one, so it is met no more exactly than its rounding:
// at a million types the row totals 7e5 (one unit in its last place
// 1.2e-10) and the solve sat at 3e-9 to 6e-9, where a tolerance of 1e-10
// (on the constraints, and in the overall error, which counts them) could
// never end it. Beyond 10,000 types both grow with the grid, 1e-14 a type
// (1e-8 at a million); the check that follows holds the budget to 1e-9 a
// type.
SolverOptions participationOptions(const ScheduleProblem& problem, const SolverOptions& options) {
  SolverOptions unscaled = options;
  unscaled.gradientBasedScaling = false;
  const double rounding = kBudgetRoundingPerType * problem.typeCount();
  unscaled.constraintTolerance = std::max(unscaled.constraintTolerance, rounding);
  unscaled.tolerance = std::max(unscaled.tolerance, rounding);
  return unscaled;
}

}  // namespace

NonlinearSolution solveScheduleProblem(const ScheduleProblem& problem, const Allocation& start,
                                       const SolverOptions& options) {
  NonlinearSolution solution;
  solveWithIpopt(bundleSpaceNlp(problem, start, solution), options, solution);
  return solution;
}

NonlinearSolution solveRelaxedScheduleProblem(const ScheduleProblem& problem,
                                              const Allocation& start,
                                              const SolverOptions& options) {
  NonlinearSolution solution;
  solveWithIpopt(utilitySpaceNlp(problem, start, solution), options, solution);
  return solution;
}

NonlinearSolution solveConvexRelaxation(const ScheduleProblem& problem, const Allocation& start) {
  NonlinearSolution own = solveRelaxationByInteriorPoint(problem, start);
  if (own.converged()) {
    return own;
  }
  SolverOptions options;
  options.maxIterations = kRelaxationFallbackIterations;
  NonlinearSolution general = problem.reform()
                                  ? solveReformProblem(problem, start, options)
                                  : solveRelaxedScheduleProblem(problem, start, options);
  general.iterations += own.iterations;
  return general;
}

NonlinearSolution solveReformProblem(const ScheduleProblem& problem, const Allocation& start,
                                     const SolverOptions& options) {
  NonlinearSolution solution;
  if (!problem.reform()) {
    solution.status = SolverStatus::SetupFailed;
    return solution;
  }
  solveWithIpopt(utilitySpaceNlp(problem, start, solution), options, solution);
  return solution;
}

NonlinearSolution solveParticipationProblem(const ScheduleProblem& problem, const Allocation& start,
                                            double startTransfer, const SolverOptions& options,
                                            const Multipliers& startMultipliers) {
  NonlinearSolution solution;
  if (!problem.model.participation) {
    solution.status = SolverStatus::SetupFailed;
    return solution;
  }
  SolverOptions unscaled = participationOptions(problem, options);
  unscaled.warmStart = problem.incentiveCompatible && !startMultipliers.empty();
  if (!problem.incentiveCompatible) {
    solveWithIpopt(participationFirstBestNlp(problem, start, startTransfer, solution), unscaled,
                   solution);
    return solution;
  }
  // Which lower bundles lie beyond the reach of the type above: chosen
  // from the start, revised from each answer and solved again from it
  // (solver/beyond_reach.hpp) until no pair moves. Every answer of every
  // choice is incentive compatible; the best is kept, and the revisions go
  // on from it.
  ReachChoice choice(beyondReachAt(problem, start));
  solveWithIpopt(
      participationNlp(problem, start, startTransfer, startMultipliers, choice.beyond(), solution),
      unscaled, solution);
  unscaled.warmStart = false;
  BeyondReach bestChoice = choice.beyond();
  int iterations = solution.iterations;
  for (int round = 1; round < kReachRounds && solution.converged() &&
                      choice.revise(problem, solution.allocation, solution.multipliers.rows);
       ++round) {
    NonlinearSolution next;
    const Multipliers none;
    solveWithIpopt(participationNlp(problem, solution.allocation, solution.transfer, none,
                                    choice.beyond(), next),
                   unscaled, next);
    iterations += next.iterations;
    if (next.converged() &&
        participationObjective(problem, next) > participationObjective(problem, solution)) {
      solution = std::move(next);
      bestChoice = choice.beyond();
    } else {
      choice.restore(bestChoice);
    }
  }
  solution.iterations = iterations;
  return solution;
}

NonlinearSolution solveParticipationWithReach(const ScheduleProblem& problem,
                                              const Allocation& start, double startTransfer,
                                              const BeyondReach& beyond) {
  NonlinearSolution solution;
  if (!problem.model.participation || !problem.incentiveCompatible) {
    solution.status = SolverStatus::SetupFailed;
    return solution;
  }
  const Multipliers none;
  solveWithIpopt(participationNlp(problem, start, startTransfer, none, beyond, solution),
                 participationOptions(problem, {}), solution);
  return solution;
}

}  // namespace optimal_tax
