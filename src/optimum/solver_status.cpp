/*
 * Gives each SolverStatus the phrase the summary prints.
 */
#include "optimum/solver_status.hpp"

namespace optimal_tax {

// There is no default case: each enumerator has its own return, so a new status needs its own
// phrase here.
std::string describeSolverStatus(SolverStatus status) {
  switch (status) {
    // NotRun reads as "not solved" rather than as a failure.
    case SolverStatus::NotRun:
      return "not solved";
    case SolverStatus::Solved:
      return "solved";
    case SolverStatus::SolvedToAcceptableLevel:
      return "solved to an acceptable level";
    case SolverStatus::Infeasible:
      return "the solver found the problem infeasible";
    case SolverStatus::SearchDirectionTooSmall:
      return "the search direction became too small";
    case SolverStatus::DivergingIterates:
      return "the iterates diverged";
    case SolverStatus::IterationLimit:
      return "the solver hit its iteration limit";
    case SolverStatus::TimeLimit:
      return "the solver hit its time limit";
    case SolverStatus::RestorationFailed:
      return "the solver's restoration phase failed";
    case SolverStatus::StepComputationFailed:
      return "the solver could not compute a step";
    case SolverStatus::InvalidNumber:
      return "the solver met a number that is not finite";
    case SolverStatus::TooFewDegreesOfFreedom:
      return "the problem has too few degrees of freedom";
    case SolverStatus::SetupFailed:
      return "the solver could not be set up";
    case SolverStatus::OtherFailure:
      return "the solver failed";
    case SolverStatus::OutOfMemory:
      // This is the one message that names a remedy: more memory, or fewer types so the workspace
      // shrinks.
      return "the solver ran out of memory: its linear algebra could not have the workspace it "
             "asked for (more memory, or fewer types, would do)";
    case SolverStatus::SolverProgramFailed:
      return "the solver program gave no answer";
  }
  // Reached only for a value outside the enumerators, such as one cast from an out-of-range
  // integer. It reads the same as OtherFailure.
  return "the solver failed";
}

}  // namespace optimal_tax
