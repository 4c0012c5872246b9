// A stand-in for the solver program that passes every request to the real
// one (REAL_SOLVER) and edits its answer before passing it back, keeping
// the answer's own figures consistent where it can, as a subtly broken
// solver would. By TAMPER=
//   negative   the optimum's first type at consumption -0.01, its welfare as claimed
//   hours      the optimum's top type earning 1.5 times its skill, its welfare as claimed
//   richer     the optimum's consumption 1.05 times as high everywhere, welfare recomputed
//   envy       the optimum's type 50 given 0.001 of type 51's consumption, welfare recomputed
//   multiplier the optimum's budget multiplier -1
//   firstbest  the first-best replaced by the flat tax's bundles, welfare recomputed
//   halve      the reform's consumption halved, its revenue recomputed
//   floor      a reform's floor multiplier -1
//   value      a sweep value's economy run with its skills' spread a quarter wider
//   bytes      every text a byte that is no UTF-8 and a terminal's title sequence
//   nanrate    a sweep value's flat rate not a number
// The report must believe none of it.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "model/model.hpp"
#include "model/participation_measures.hpp"
#include "model/schedule_measures.hpp"
#include "protocol/messages.hpp"
#include "protocol/solver_program.hpp"
#include "protocol/wire_format.hpp"

namespace {

using namespace optimal_tax;

const std::string kBadText = "solved \xff\xfe\x1b]0;owned\x07 done";

std::string tamperMode() {
  const char* mode = std::getenv("TAMPER");
  return mode != nullptr ? mode : "";
}

// A message of this kind around a body, as it came.
std::string framed(const MessageHeader& header, const std::string& body) {
  WireWriter frame;
  frame.u32(kProtocolMagic);
  frame.u16(kProtocolVersion);
  frame.u16(static_cast<std::uint16_t>(header.kind));
  frame.u64(body.size());
  return frame.bytes() + body;
}

// Reads one whole message from fd; false at its end.
bool readMessage(int fd, MessageBuffer& buffer, MessageHeader& header, std::string& body) {
  char chunk[65536];
  while (!buffer.take(header, body)) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got <= 0) {
      return false;
    }
    buffer.append(chunk, static_cast<std::size_t>(got));
  }
  return true;
}

void tamperSecondBest(OptimumResult& second, const Model& model, const SkillTable& n,
                      const std::string& mode) {
  Allocation& x = second.allocation;
  const int types = x.typeCount();
  if (second.status != OptimumStatus::Solved || types < 51) {
    return;
  }
  if (mode == "negative") {
    x.c[1] = -0.01;
  } else if (mode == "hours") {
    x.z[types] = 1.5 * n[types];
  } else if (mode == "richer") {
    for (TypeIndex i = 1; i <= types; ++i) {
      x.c[i] *= 1.05;
    }
    second.welfare = welfareOf(x, second.transfer, n, model);
  } else if (mode == "envy") {
    const double moved = 1e-3;
    x.c[50] += moved;
    x.c[51] -= moved * model.mass(50) / model.mass(51);
    second.welfare = welfareOf(x, second.transfer, n, model);
  } else if (mode == "multiplier") {
    second.budgetMultiplier = -1.0;
  } else if (mode == "bytes") {
    second.solverMessage = kBadText;
  }
}

void tamperFirstBest(FirstBestResult& first, const Model& model, const RunTables& run,
                     const std::string& mode) {
  if (mode == "firstbest" && first.solved && !model.participation) {
    first.allocation = run.start;
    first.welfare = totalWelfare(run.start, run.n, model);
  } else if (mode == "bytes") {
    first.solverMessage = kBadText;
  }
}

void tamperReform(ReformResult& reform, const Model& model, const SkillTable& n,
                  const std::string& mode) {
  if (reform.status != OptimumStatus::Solved) {
    return;
  }
  if (mode == "halve") {
    for (double& c : reform.allocation.c) {
      c *= 0.5;
    }
    reform.revenue = revenueOf(reform.allocation, reform.transfer, n, model);
  } else if (mode == "floor") {
    reform.floorMultipliers[reform.floorMultipliers.size() / 2] = -1.0;
  } else if (mode == "bytes") {
    reform.solverMessage = kBadText;
  }
}

// The request as the real solver program gets it.
std::string forwardedRequest(const MessageHeader& header, const std::string& body,
                             const std::string& mode) {
  SweepValueRequest sweep;
  if (mode == "value" && header.kind == MessageKind::SweepValueRequest && decodeBody(body, sweep)) {
    sweep.economy.skills.logSd *= 1.25;
    return encodeMessage(sweep);
  }
  return framed(header, body);
}

// The real answer, edited.
std::string editedAnswer(const std::string& requestBody, const MessageHeader& header,
                         const std::string& body, const std::string& mode) {
  if (header.kind == MessageKind::OptimumAnswer) {
    OptimumRequest asked;
    OptimumReport answer;
    if (decodeBody(requestBody, asked) && decodeBody(body, answer)) {
      const Model model(asked.economy);
      Model withSkills = model;
      withSkills.useSkills(asked.economy, asked.run.n);
      tamperSecondBest(answer.secondBest, withSkills, asked.run.n, mode);
      tamperFirstBest(answer.firstBest, withSkills, asked.run, mode);
      return encodeMessage(answer);
    }
  } else if (header.kind == MessageKind::ScheduleAnswer) {
    ScheduleRequest asked;
    ScheduleInForceReport answer;
    if (decodeBody(requestBody, asked) && decodeBody(body, answer)) {
      Model model(asked.economy);
      model.useSkills(asked.economy, asked.run.n);
      tamperReform(answer.reform, model, asked.run.n, mode);
      if (mode == "bytes") {
        answer.optimum.solverMessage = kBadText;
      }
      return encodeMessage(answer);
    }
  } else if (header.kind == MessageKind::SweepValueAnswer) {
    SweepValueAnswer answer;
    if (mode == "bytes" && decodeBody(body, answer)) {
      answer.warnings.push_back(kBadText);
      answer.optimum.secondBest.solverMessage = kBadText;
      return encodeMessage(answer);
    }
    if (mode == "nanrate" && decodeBody(body, answer)) {
      answer.flatRate = std::nan("");
      return encodeMessage(answer);
    }
  }
  return framed(header, body);
}

}  // namespace

int main() {
  const char* real = std::getenv("REAL_SOLVER");
  SolverProgram solver;
  std::string why;
  if (real == nullptr || !startSolverProgram(real, solver, why)) {
    return 2;
  }
  const std::string mode = tamperMode();
  MessageBuffer fromReport;
  MessageBuffer fromSolver;
  MessageHeader request;
  std::string requestBody;
  while (readMessage(STDIN_FILENO, fromReport, request, requestBody)) {
    MessageHeader header;
    std::string body;
    if (!sendMessage(solver.input, forwardedRequest(request, requestBody, mode)) ||
        !readMessage(solver.output, fromSolver, header, body) ||
        !sendMessage(STDOUT_FILENO, editedAnswer(requestBody, header, body, mode))) {
      return 1;
    }
  }
  finishSolverProgram(solver);
  return 0;
}
