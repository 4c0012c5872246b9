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
// starts one per worker, not one per value.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "model/economy.hpp"
#include "optimum/optimum_result.hpp"
#include "pipeline/model_run.hpp"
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

// Reads from fd into buffer until it holds a whole message, which is taken;
// false at the end of the input or on bytes that are no message.
bool receiveMessage(int fd, MessageBuffer& buffer, MessageHeader& header, std::string& body);

// Closes its pipes, waits for it to end, and says how it ended when that
// was not normally ("" when it was).
std::string finishSolverProgram(SolverProgram& solver);

// How long a solver program may work on one request before the report ends
// it, by default and at most, in seconds.
inline constexpr double kDefaultSolverSeconds = 600.0;
inline constexpr double kMaxSolverSeconds = 7 * 24 * 3600.0;

// Ends a solver program that ran past its time (SIGKILL, then collects it);
// the message says so.
std::string stopSolverProgram(SolverProgram& solver, double limitSeconds);

// The optimum of a completed run, solved in a solver program started for
// it; the run's tables go with the request, so that the program does not
// compute them again. One that has not answered within limitSeconds is
// ended, and the report says so. With showProgress, a line on standard
// error counts the seconds.
OptimumReport solveOptimumInSolverProgram(const ModelRun& run,
                                          const std::filesystem::path& solver = solverProgramPath(),
                                          double limitSeconds = kDefaultSolverSeconds,
                                          bool showProgress = false);

}  // namespace optimal_tax
