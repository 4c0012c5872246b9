// A stand-in for the solver program whose answers are well-formed messages
// that lie: it reads one optimum request and answers, by LIE=
//   group     a bunched group of types 1 to 1,000,000
//   negative  a bunched group from type -3
//   empty     a solved optimum with no allocation at all
//   short     a solved optimum of 49 types for an economy of 100
//   huge      consumption and welfare of 1e308
//   worse     the flat tax's bundles, called solved
//   welfare   the refined bundles with a welfare one higher than theirs
//   message   the refined bundles, solved, with control characters in its words
// The report must check every answer against the run it asked about.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "model/model.hpp"
#include "model/schedule_measures.hpp"
#include "protocol/messages.hpp"
#include "protocol/solver_program.hpp"

int main() {
  using namespace optimal_tax;
  std::string input;
  char chunk[65536];
  MessageBuffer buffer;
  MessageHeader header;
  std::string body;
  while (!buffer.take(header, body)) {
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (got <= 0) {
      return 2;
    }
    buffer.append(chunk, static_cast<std::size_t>(got));
  }
  OptimumRequest request;
  if (header.kind != MessageKind::OptimumRequest || !decodeBody(body, request)) {
    return 2;
  }
  const Model model(request.economy);
  const RunTables& run = request.run;
  OptimumReport answer;
  OptimumResult& second = answer.secondBest;
  second.status = OptimumStatus::Solved;
  second.solverStatus = SolverStatus::Solved;
  second.solverMessage = "solved";
  second.start = "refined allocation";
  second.allocation = run.allocation;
  second.welfare = totalWelfare(run.allocation, run.n, model);
  second.budgetMultiplier = 1.0;
  second.check.passed = true;
  const std::string lie = std::getenv("LIE") != nullptr ? std::getenv("LIE") : "";
  if (lie == "group") {
    second.bunchedGroups = {{1, 1000000}};
  } else if (lie == "negative") {
    second.bunchedGroups = {{-3, 2}};
  } else if (lie == "empty") {
    second.allocation = Allocation{};
  } else if (lie == "short") {
    second.allocation = Allocation(49);
  } else if (lie == "huge") {
    for (double& c : second.allocation.c) {
      c = 1e308;
    }
    second.welfare = 1e308;
  } else if (lie == "worse") {
    second.allocation = run.start;
    second.welfare = totalWelfare(run.start, run.n, model);
  } else if (lie == "welfare") {
    second.welfare += 1.0;
  } else if (lie == "message") {
    second.solverMessage = "solved\x1b[2J\nall is well";
  }
  const std::string message = encodeMessage(answer);
  return sendMessage(STDOUT_FILENO, message) ? 0 : 1;
}
