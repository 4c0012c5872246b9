// The optimum solved by a program of its own, optimal-tax-optimum.
//
// The solver's linear algebra (MUMPS, in Fortran) does not fail gracefully:
// short of memory, its runtime's error path recurses until the stack
// overflows, even while the libraries load. So the report neither links nor
// loads the solver: it starts optimal-tax-optimum (found beside its own
// executable), sends it the economy, and reads the answer back. A solver
// that crashes, runs out of memory or is missing leaves a report that says
// the optimum was not found, and shows everything else.
#pragma once

#include <filesystem>

#include "optimum/optimum.hpp"

namespace optimal_tax {

inline constexpr const char* kSolverProgramName = "optimal-tax-optimum";

// The solver program's exit status when it runs out of memory.
inline constexpr int kSolverOutOfMemory = 3;

// The solver program beside the running executable.
std::filesystem::path solverProgramPath();

OptimumReport solveOptimumInSolverProgram(
    const Economy& economy, const std::filesystem::path& solver = solverProgramPath());

}  // namespace optimal_tax
