// How a nonlinear solve ended, as the interior-point solver reports it, and
// the ways a solve can fail before or around the solver: never a bare flag.
#pragma once

#include <string>

namespace optimal_tax {

enum class SolverStatus {
  NotRun,                   // no solve was attempted
  Solved,                   // converged to the requested tolerance
  SolvedToAcceptableLevel,  // converged to the looser acceptable tolerance
  Infeasible,               // the solver found the constraints infeasible
  SearchDirectionTooSmall,
  DivergingIterates,
  IterationLimit,
  TimeLimit,
  RestorationFailed,
  StepComputationFailed,
  InvalidNumber,  // a function returned a value that is not finite
  TooFewDegreesOfFreedom,
  SetupFailed,          // the solver could not be set up
  OtherFailure,         // any other outcome the solver reports
  OutOfMemory,          // the linear algebra could not have the memory it asked for
  SolverProgramFailed,  // the solver program is missing, crashed or gave no answer
};

inline constexpr int kSolverStatusCount = static_cast<int>(SolverStatus::SolverProgramFailed) + 1;

// Whether the solver reports a converged point (still to be checked).
inline bool converged(SolverStatus status) {
  return status == SolverStatus::Solved || status == SolverStatus::SolvedToAcceptableLevel;
}

// The status in words, as the summary shows it.
std::string describeSolverStatus(SolverStatus status);

}  // namespace optimal_tax
