// The one client through which the report talks to its solver programs:
// for the optimum of a run and for every worker of a sweep's pool.
//
// A client holds one solver program (started for its first request, and
// again after one failed) and the request it is working on. The report
// sends a request, waits on any number of clients at once (awaitClients),
// and takes each answer as it comes: a whole message, or a failure that
// says why there is none (the program ended, crashed, ran past its time or
// wrote bytes that are no message). A program that failed is ended; one
// that answered keeps running for the next request.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "optimum/optimum_result.hpp"
#include "pipeline/model_run.hpp"
#include "protocol/messages.hpp"
#include "protocol/solver_program.hpp"

namespace optimal_tax {

// How solver programs are run: which program, how long one may work on a
// request, and whether a line on standard error shows the progress.
struct SolverSettings {
  std::filesystem::path program = solverProgramPath();
  double limitSeconds = kDefaultSolverSeconds;
  bool showProgress = false;
  // Asked at least once a second while an answer is awaited; true stops
  // the wait and ends the solver programs at once (an interrupt from the
  // Python interpreter, which holds the signal for itself).
  std::function<bool()> stopRequested;
};

class SolverClient {
 public:
  enum class State {
    Idle,      // no request: ready for one
    Working,   // a request sent, its answer not yet whole
    Answered,  // a whole message arrived: header() and body()
    Failed,    // no answer will come: failure() says why; the program is ended
  };

  explicit SolverClient(const SolverSettings& settings) : settings_(settings) {}
  ~SolverClient();
  SolverClient(const SolverClient&) = delete;
  SolverClient& operator=(const SolverClient&) = delete;

  // Sends one encoded request, starting the program first where none runs.
  // Working when it went; Failed when it could not be started or sent.
  State send(const std::string& request);
  // No further requests: the program ends after its answer.
  void closeInput();

  State state() const { return state_; }
  const MessageHeader& header() const { return header_; }
  const std::string& body() const { return body_; }
  const std::string& failure() const { return failure_; }
  // Back to Idle once an answer or a failure has been taken.
  void acknowledge() { state_ = State::Idle; }
  // Ends the program at once: its answer was no message it should send.
  void abandon();

 private:
  friend bool awaitClients(const std::vector<SolverClient*>& clients);
  void readArrived();
  void stopOverdue();
  void fail(const std::string& why);

  SolverSettings settings_;
  SolverProgram program_;
  State state_ = State::Idle;
  std::chrono::steady_clock::time_point deadline_;
  MessageBuffer buffer_;
  MessageHeader header_;
  std::string body_;
  std::string failure_;
};

// Waits, at most a second, until a working client has an answer, fails or
// passes its deadline, and brings every such client to Answered or Failed.
// False when no client was working.
bool awaitClients(const std::vector<SolverClient*>& clients);

// The optimum of a completed run, solved in a solver program started for it;
// the run's tables go with the request, so that the program does not compute
// them again. A program that has not answered within the limit is ended, and
// the report says so. With showProgress, a line on standard error counts the
// seconds.
OptimumReport solveOptimumInSolverProgram(const ModelRun& run,
                                          const SolverSettings& settings = SolverSettings{});

// The answer to one value of a sweep, run in a solver program started for
// it: the failure in its error where there is none.
SweepValueAnswer solveSweepValueInSolverProgram(const SweepValueRequest& request,
                                                const SolverSettings& settings = SolverSettings{});

// The same for the schedule in force of economy (the run's economy with
// that schedule), whose allocation the report computed: the optimum at the
// schedule's revenue and the reform that harms nobody. With participation,
// scheduleTransfer is what those who do not work get under it, -T(0).
ScheduleInForceReport solveScheduleInSolverProgram(
    const ModelRun& run, const Economy& economy, const Allocation& schedule,
    double scheduleTransfer, const SolverSettings& settings = SolverSettings{});

}  // namespace optimal_tax
