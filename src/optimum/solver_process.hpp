// The solver program, optimal-tax-optimum, and how the report talks to it.
//
// The solver's linear algebra (MUMPS, in Fortran) does not fail gracefully:
// short of memory, its runtime's error path recurses until the stack
// overflows, even while the libraries load. So the report neither links nor
// loads the solver: it starts optimal-tax-optimum (found beside its own
// executable) and exchanges messages with it through pipes. A solver that
// crashes, runs out of memory or is missing leaves a report that says the
// optimum was not found, and shows everything else.
//
// A message is its length (8 bytes) and then its bytes; a request's first
// byte says what it asks. One solver program answers requests one after
// another until its input ends, so that a sweep starts one per worker, not
// one per value.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "optimum/optimum.hpp"

namespace optimal_tax {

inline constexpr const char* kSolverProgramName = "optimal-tax-optimum";

// The solver program's exit status when it runs out of memory.
inline constexpr int kSolverOutOfMemory = 3;

// What a request asks: the optimum of an economy (answered by an encoded
// OptimumReport), or one value of a sweep (answered by an encoded SweepRow).
inline constexpr char kOptimumRequest = 'O';
inline constexpr char kSweepValueRequest = 'S';

// The solver program beside the running executable.
std::filesystem::path solverProgramPath();

// A running solver program: requests go to `input`, answers come from `output`.
struct SolverProgram {
  pid_t pid = -1;
  int input = -1;
  int output = -1;
};

// Starts it; the reason it could not be started otherwise. It ends when its
// input is closed, and with the process that started it.
bool startSolverProgram(const std::filesystem::path& program, SolverProgram& solver,
                        std::string& why);

// One message, its length first; false when it could not be sent whole.
bool sendMessage(int fd, const std::string& message);

// Whether bytes hold one whole message; if so it is moved into message.
bool takeMessage(std::string& bytes, std::string& message);

// Closes its pipes, waits for it to end, and says how it ended when that
// was not normally ("" when it was).
std::string finishSolverProgram(SolverProgram& solver);

OptimumReport solveOptimumInSolverProgram(
    const Economy& economy, const std::filesystem::path& solver = solverProgramPath());

}  // namespace optimal_tax
