// optimal-tax-optimum: the solver program optimal-tax-report starts. It
// answers requests on standard input, one after another, until the input
// ends: the optimum of an economy and its first-best bound, or one economy
// of a sweep (protocol/messages.hpp). It is not meant to be run by hand.
//
// Exit status: 0 when the input ended after whole requests, 2 when it held
// bytes that are no request of the protocol, 1 when an answer could not be
// written, 3 when memory ran out.
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "pipeline/model_run.hpp"
#include "protocol/messages.hpp"
#include "protocol/solver_program.hpp"
#include "solver/solve_optimum.hpp"
#include "solver/solve_schedule_in_force.hpp"

namespace {

using namespace optimal_tax;

void outOfMemory() {
  ::_exit(kSolverOutOfMemory);
}

enum class Next { Request, EndOfInput, NotARequest };

// The next request. The body is read as it arrives, never allocated ahead
// from the length a header claims.
Next nextRequest(MessageHeader& header, std::string& body) {
  std::string head(kMessageHeaderBytes, '\0');
  const std::size_t got = std::fread(head.data(), 1, head.size(), stdin);
  if (got == 0) {
    return Next::EndOfInput;
  }
  if (got < head.size() || decodeHeader(head, header)) {
    return Next::NotARequest;
  }
  body.clear();
  char chunk[65536];
  while (body.size() < header.bodyBytes) {
    const std::size_t want = std::min<std::size_t>(
        sizeof chunk, static_cast<std::size_t>(header.bodyBytes) - body.size());
    const std::size_t read = std::fread(chunk, 1, want, stdin);
    if (read == 0) {
      return Next::NotARequest;
    }
    body.append(chunk, read);
  }
  return Next::Request;
}

bool reply(const std::string& message) {
  return std::fwrite(message.data(), 1, message.size(), stdout) == message.size() &&
         std::fflush(stdout) == 0;
}

// The reason an economy cannot be computed, or "".
std::string refusalOf(const Economy& economy) {
  if (const auto invalid = economy.validate()) {
    return invalid->key + ": " + invalid->message;
  }
  return "";
}

// The report's run, which a request hands over, so that its stages are not
// computed again; none, and the refusal in why, where it does not fit.
std::unique_ptr<ModelRun> handedOverRun(const Economy& economy, RunTables& tables,
                                        std::string& why) {
  why = refusalOf(economy);
  if (why.empty() && !fitsEconomy(economy, tables.n, tables.start, tables.allocation)) {
    why = "the run handed over does not fit the economy";
  }
  if (!why.empty()) {
    return nullptr;
  }
  return std::make_unique<ModelRun>(economy, std::move(tables.n), std::move(tables.start),
                                    std::move(tables.allocation), tables.refined,
                                    FlatTax{tables.flatRate, tables.flatGrant, 0.0});
}

// The optimum of the report's run.
std::string answerOptimum(OptimumRequest& request) {
  std::string why;
  const auto run = handedOverRun(request.economy, request.run, why);
  return run ? encodeMessage(solveOptimum(*run)) : encodeMessage(Refusal{why});
}

// The optimum at a schedule's revenue and its reform, for the report's run.
std::string answerSchedule(ScheduleRequest& request) {
  if (!request.economy.schedule.given()) {
    return encodeMessage(Refusal{"the economy gives no schedule"});
  }
  std::string why;
  const auto run = handedOverRun(request.economy, request.run, why);
  return run ? encodeMessage(solveScheduleInForce(*run)) : encodeMessage(Refusal{why});
}

std::string answerSweepValue(const SweepValueRequest& request) {
  SweepValueAnswer answer;
  answer.error = refusalOf(request.economy);
  if (!answer.error.empty()) {
    return encodeMessage(answer);
  }
  const auto run = std::make_unique<ModelRun>(request.economy, request.refine);
  const RunStatus status = computeModel(*run);
  if (status != RunStatus::Completed) {
    answer.error = runFailureMessage(*run, status);
    return encodeMessage(answer);
  }
  answer.completed = true;
  answer.flatRate = run->flatTax.rate;
  answer.grant = run->flatTax.grant;
  answer.n = run->n;
  answer.start = run->start;
  answer.refined = run->allocation;
  answer.passes = run->refinement.passes;
  answer.warnings = runWarnings(*run);
  if (request.withOptimum) {
    answer.optimumSolved = true;
    answer.optimum = solveOptimum(*run);
    answer.scheduleSolved = request.economy.schedule.given();
    if (answer.scheduleSolved) {
      answer.schedule = solveScheduleInForce(*run);
    }
  }
  return encodeMessage(answer);
}

// The answer to one request, or "" when the body is no sound request.
std::string answer(const MessageHeader& header, const std::string& body) {
  if (header.kind == MessageKind::OptimumRequest) {
    OptimumRequest request;
    return decodeBody(body, request) ? answerOptimum(request) : "";
  }
  if (header.kind == MessageKind::ScheduleRequest) {
    ScheduleRequest request;
    return decodeBody(body, request) ? answerSchedule(request) : "";
  }
  if (header.kind == MessageKind::SweepValueRequest) {
    SweepValueRequest request;
    return decodeBody(body, request) ? answerSweepValue(request) : "";
  }
  return "";
}

}  // namespace

int main() {
  std::set_new_handler(outOfMemory);
  // The linear algebra allocates and frees large blocks at every iteration.
  // Kept in the process instead of being handed back to the system each
  // time, they cost no page faults and no system calls after the first
  // iteration; with several solver programs at once (a sweep) those were
  // more than half of the time.
  ::mallopt(M_MMAP_THRESHOLD, 256 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 512 << 20);
  ::mallopt(M_TOP_PAD, 64 << 20);
  if (::isatty(STDIN_FILENO) != 0) {
    std::fputs("optimal-tax-optimum: started by optimal-tax-report, not by hand\n", stderr);
    return 2;
  }
  MessageHeader header;
  std::string body;
  for (;;) {
    switch (nextRequest(header, body)) {
      case Next::EndOfInput:
        return 0;
      case Next::NotARequest:
        return 2;
      case Next::Request:
        break;
    }
    const std::string message = answer(header, body);
    if (message.empty()) {
      return 2;
    }
    if (!reply(message)) {
      return 1;
    }
  }
}
