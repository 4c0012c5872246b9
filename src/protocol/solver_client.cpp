/*
 * Runs requests through a separate solver program. SolverClient starts the program on its first
 * send and writes the encoded request; awaitClients then polls the program's output against a
 * deadline, and readArrived feeds what arrives to a MessageBuffer. The state moves from Working to
 * Answered or Failed. A caller sends, closes the input and calls awaitClients until the state
 * leaves Working, then takes the header and body. Each solve function uses a fresh client for one
 * request, decodes the answer by its kind and turns any failure into an answer that says why; the
 * optimum and schedule answers are then audited.
 */
#include "protocol/solver_client.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "files/message_text.hpp"
#include "protocol/answer_audit.hpp"

namespace optimal_tax {

SolverClient::~SolverClient() {
  // After an answer is taken the program may still be running, so it is finished here rather than
  // left behind.
  if (program_.pid >= 0) {
    finishSolverProgram(program_);
  }
}

SolverClient::State SolverClient::send(const std::string& request) {
  std::string why;
  // The program starts only when none is running; a later send reuses the running one.
  if (program_.pid < 0 && !startSolverProgram(settings_.program, program_, why)) {
    state_ = State::Failed;
    failure_ = why;
    return state_;
  }
  if (!sendMessage(program_.input, request)) {
    // A program that ended before it read the request (one that exits at
    // once) ends without an answer, whatever its status.
    const std::string ended = finishSolverProgram(program_);
    state_ = State::Failed;
    failure_ = ended.empty() ? "the solver ended without an answer" : ended;
    return state_;
  }
  state_ = State::Working;
  // The limit is a double in seconds, turned into the clock's ticks: 2.5 gives a deadline two and
  // a half seconds from now, counted from the send.
  deadline_ = std::chrono::steady_clock::now() +
              std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                  std::chrono::duration<double>(settings_.limitSeconds));
  // A fresh buffer, so neither bytes nor an error left from an earlier request can be taken as
  // this one's answer.
  buffer_ = MessageBuffer();
  return state_;
}

void SolverClient::closeInput() {
  if (program_.input >= 0) {
    ::close(program_.input);
    program_.input = -1;
  }
}

void SolverClient::abandon() {
  // The program is killed before it is finished, so an unanswered request ends at once.
  if (program_.pid >= 0) {
    ::kill(program_.pid, SIGKILL);
    finishSolverProgram(program_);
  }
  // The state is Idle, not Failed, because the caller chose to stop; failure_ is left as it was.
  state_ = State::Idle;
}

void SolverClient::fail(const std::string& why) {
  state_ = State::Failed;
  failure_ = why;
}

// Reads what the program wrote: a whole message answers; the end of its
// output, or bytes that are no message, fail the request and end it.
void SolverClient::readArrived() {
  char chunk[65536];
  const ssize_t got = ::read(program_.output, chunk, sizeof chunk);
  // An interrupted read leaves the state Working, and the next poll tries again.
  if (got < 0 && errno == EINTR) {
    return;
  }
  // A read of zero bytes is the end of the program's output; with no whole message yet, the
  // request fails with what finishing the program reports.
  if (got <= 0) {
    const std::string why = finishSolverProgram(program_);
    fail(why.empty() ? "the solver ended without an answer" : why);
    return;
  }
  buffer_.append(chunk, static_cast<std::size_t>(got));
  // When take() returns false with no error, the message is not yet whole and the state stays
  // Working for the next read.
  if (buffer_.take(header_, body_)) {
    state_ = State::Answered;
  } else if (!buffer_.error().empty()) {
    // This program is not to be trusted with another request.
    const std::string why = "the solver's answer is not a message: " + buffer_.error();
    ::kill(program_.pid, SIGKILL);
    finishSolverProgram(program_);
    fail(why);
  }
}

void SolverClient::stopOverdue() {
  fail(stopSolverProgram(program_, settings_.limitSeconds));
}

bool awaitClients(const std::vector<SolverClient*>& clients) {
  const auto now = std::chrono::steady_clock::now();
  // The wait is at most a second, or up to the nearest deadline, so an overdue client is stopped
  // on a following call even when its program writes nothing.
  auto wake = now + std::chrono::seconds(1);
  std::vector<pollfd> watched;
  std::vector<SolverClient*> working;
  for (SolverClient* client : clients) {
    if (client->state_ != SolverClient::State::Working) {
      continue;
    }
    // A client past its deadline is stopped before any poll, so it is never read from again.
    if (now >= client->deadline_) {
      client->stopOverdue();
      continue;
    }
    wake = std::min(wake, client->deadline_);
    watched.push_back(pollfd{client->program_.output, POLLIN, 0});
    working.push_back(client);
  }
  if (watched.empty()) {
    return false;
  }
  // duration_cast rounds toward zero, so 1 ms is added. A deadline 499.6 ms away waits 500 ms, and
  // the next call finds it passed instead of polling once more for nothing.
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count() + 1;
  const int ready = ::poll(watched.data(), watched.size(), static_cast<int>(wait));
  for (std::size_t k = 0; k < watched.size(); ++k) {
    // On EINTR, ready is negative and nothing is read; on a timeout it is zero, and the deadlines
    // are checked on the next call.
    if (ready < 0 && errno != EINTR) {
      working[k]->readArrived();  // the descriptor itself is at fault: its read says how
    } else if (ready > 0 && watched[k].revents != 0) {
      working[k]->readArrived();
    }
  }
  // True whenever a client was watched; callers loop until their client leaves Working.
  return true;
}

namespace {

OptimumReport failed(const std::string& why) {
  // Both the optimum and the first-best carry the failure, so whichever of them the report shows
  // says why.
  OptimumReport report;
  report.secondBest.status = OptimumStatus::SolverFailed;
  report.secondBest.solverStatus = SolverStatus::SolverProgramFailed;
  report.secondBest.solverMessage = why;
  report.firstBest.solverStatus = SolverStatus::SolverProgramFailed;
  report.firstBest.solverMessage = why;
  return report;
}

// Sends one request to a solver program started for it and waits for the
// answer: "" with the answer's header and body, or why there is none.
std::string askOnce(SolverClient& client, const std::string& request, const char* what,
                    const SolverSettings& settings) {
  if (client.send(request) == SolverClient::State::Failed) {
    return client.failure();
  }
  // Closing the input ends the request for the program, which has nothing more to read.
  client.closeInput();
  const auto started = std::chrono::steady_clock::now();
  while (client.state() == SolverClient::State::Working) {
    // The stop is checked between waits of at most about a second each, so it is seen soon after
    // it is asked.
    if (settings.stopRequested && settings.stopRequested()) {
      client.abandon();
      return "stopped before the solver program answered";
    }
    if (settings.showProgress) {
      const double elapsed =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      std::fprintf(stderr, "\r%s: %.0f s ", what, elapsed);
      std::fflush(stderr);
    }
    awaitClients({&client});
  }
  if (settings.showProgress) {
    // A carriage return, then spaces, erases the progress line written above.
    std::fputs("\r                              \r", stderr);
    std::fflush(stderr);
  }
  if (client.state() == SolverClient::State::Failed) {
    return client.failure();
  }
  Refusal refusal;
  // A Refusal that does not decode falls through to "", and the caller's own kind check then calls
  // the answer unreadable.
  if (client.header().kind == MessageKind::Refusal && decodeBody(client.body(), refusal)) {
    return "the solver program refused the economy: " + printable(refusal.reason);
  }
  // An empty result means the client holds an answer's header and body for the caller to decode.
  return "";
}

}  // namespace

OptimumReport solveOptimumInSolverProgram(const ModelRun& run, const SolverSettings& settings) {
  SolverClient client(settings);
  const std::string request = encodeMessage(
      OptimumRequest{run.economy, RunTables{run.n, run.start, run.allocation, run.refine,
                                            run.flatTax.rate, run.flatTax.grant}});
  if (const std::string failure = askOnce(client, request, "solving the optimum", settings);
      !failure.empty()) {
    return failed(failure);
  }
  OptimumReport report;
  // The program may still be running after it wrote, so abandon() kills it.
  if (client.header().kind != MessageKind::OptimumAnswer || !decodeBody(client.body(), report)) {
    client.abandon();
    return failed("the solver's answer could not be read");
  }
  // Only a decoded answer reaches the audit, which checks it against the same tables the request
  // carried.
  auditOptimumAnswer(report, run.model, run.n, run.start, run.allocation, run.flatTax.grant);
  return report;
}

SweepValueAnswer solveSweepValueInSolverProgram(const SweepValueRequest& request,
                                                const SolverSettings& settings) {
  SolverClient client(settings);
  SweepValueAnswer answer;
  std::string failure = askOnce(client, encodeMessage(request), "solving one value", settings);
  if (failure.empty() && (client.header().kind != MessageKind::SweepValueAnswer ||
                          !decodeBody(client.body(), answer))) {
    client.abandon();
    failure = "the solver's answer could not be read";
  }
  if (!failure.empty()) {
    // On any failure the partial answer is dropped, and the row gets a default answer whose only
    // content is the error.
    answer = SweepValueAnswer{};
    answer.error = failure;
  }
  return answer;
}

ScheduleInForceReport solveScheduleInSolverProgram(const ModelRun& run, const Economy& economy,
                                                   const Allocation& schedule,
                                                   double scheduleTransfer,
                                                   const SolverSettings& settings) {
  SolverClient client(settings);
  const std::string request =
      encodeMessage(ScheduleRequest{economy, RunTables{run.n, run.start, run.allocation, run.refine,
                                                       run.flatTax.rate, run.flatTax.grant}});
  ScheduleInForceReport report;
  std::string failure = askOnce(client, request, "solving against the schedule", settings);
  if (failure.empty() &&
      (client.header().kind != MessageKind::ScheduleAnswer || !decodeBody(client.body(), report))) {
    client.abandon();
    failure = "the solver's answer could not be read";
  }
  if (!failure.empty()) {
    report = ScheduleInForceReport{};
    // A failed schedule answer is still marked evaluated, and both the optimum and the reform
    // carry the failure.
    report.evaluated = true;
    const OptimumReport none = failed(failure);
    report.optimum = none.secondBest;
    report.reform.solverStatus = SolverStatus::SolverProgramFailed;
    report.reform.solverMessage = failure;
    return report;
  }
  // The audit checks the answer against the schedule's own allocation and transfer, not the flat
  // tax's start.
  auditScheduleAnswer(report, run.model, run.n, schedule, scheduleTransfer);
  return report;
}

}  // namespace optimal_tax
