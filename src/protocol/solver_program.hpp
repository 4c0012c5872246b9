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
// The messages are those of protocol/messages.hpp. One solver program
// answers requests one after another until its input ends, so that a sweep
// starts one per worker, not one per value. These are the process's own
// steps; the report talks to its programs through protocol/solver_client.hpp.
#pragma once

#include <algorithm>

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "model/economy.hpp"
#include "protocol/messages.hpp"

namespace optimal_tax {

inline constexpr const char* kSolverProgramName = "optimal-tax-optimum";

// The solver program's exit status when it runs out of memory.
inline constexpr int kSolverOutOfMemory = 3;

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

// One encoded message; false when it could not be sent whole.
bool sendMessage(int fd, const std::string& message);

// Closes its pipes, waits for it to end, and says how it ended when that
// was not normally ("" when it was).
std::string finishSolverProgram(SolverProgram& solver);

// How long a solver program may work on one request before the report ends
// it, by default and at most, in seconds.
inline constexpr double kDefaultSolverSeconds = 600.0;
inline constexpr double kMaxSolverSeconds = 7 * 24 * 3600.0;
// The default grows with the economy: 600 s, or 2 ms a type where that is
// more (2,000 s at 1,000,000 types), since a solve's cost grows with the
// number of types.
inline constexpr double kDefaultSolverSecondsPerType = 0.002;
inline double defaultSolverSeconds(int typeCount) {
  return std::max(kDefaultSolverSeconds, kDefaultSolverSecondsPerType * typeCount);
}

// Ends a solver program that ran past its time (SIGKILL, then collects it);
// the message says so.
std::string stopSolverProgram(SolverProgram& solver, double limitSeconds);

}  // namespace optimal_tax
