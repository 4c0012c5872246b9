/*
 * Turns a --sweep argument into one key and a list of values, then runs each value's economy in a
 * pool of solver child processes, one row per value. parseSweep splits KEY=VALUES, looks up the
 * key, reads the values as a list or range through parseValues, and checks each against the base
 * economy's own validation through economyWith. runSweep first fills every row as failed. It then
 * gives values to idle workers in order, writing each request to a solver's input and polling the
 * busy solvers' outputs until a whole message decodes into that value's row. A solver that ends
 * mid-value fails only that value, and any solver still running is finished before the rows are
 * returned.
 */
#include "report/sweep.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "optimum/answer_codec.hpp"
#include "optimum/solver_process.hpp"

namespace optimal_tax {

namespace {

// Formats a value for messages with at most ten significant digits, so 0.30000000000000004 prints
// as 0.3.
std::string shown(double value) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.10g", value);
  return buffer;
}

// "a,b,c" or "from:to:step" as numbers; the reason when it is neither.
std::optional<std::string> parseValues(const std::string& text, std::vector<double>& values) {
  // A word counts as a number only when strtod consumed all of it and the result is finite: "",
  // "1.5x" and "inf" are all refused.
  auto number = [](const std::string& word, double& out) {
    char* end = nullptr;
    out = std::strtod(word.c_str(), &end);
    return !word.empty() && end == word.c_str() + word.size() && std::isfinite(out);
  };
  // Any colon selects the range form; a third colon leaves text such as "0.1:0.2" in the step,
  // which number then refuses.
  if (text.find(':') != std::string::npos) {
    const std::size_t first = text.find(':');
    const std::size_t second = text.find(':', first + 1);
    double from = 0.0;
    double to = 0.0;
    double step = 0.0;
    if (second == std::string::npos || !number(text.substr(0, first), from) ||
        !number(text.substr(first + 1, second - first - 1), to) ||
        !number(text.substr(second + 1), step)) {
      return "a range is FROM:TO:STEP, three numbers";
    }
    // FROM equal to TO is allowed and gives the single value FROM.
    if (!(step > 0.0) || to < from) {
      return "the range " + text + " is empty: it needs FROM <= TO and STEP > 0";
    }
    // The number of steps past FROM. The 1e-9 absorbs rounding: in 0.2:0.6:0.05 the quotient comes
    // out just under 8 in doubles, and without it floor would give 7 and drop 0.6.
    const double count = std::floor((to - from) / step + 1e-9);
    // count is the number of steps, so the values number count + 1, at most 10,001.
    if (count > 10000) {
      return "the range " + text + " has more than 10,001 values";
    }
    // Each value as it would be typed: from + k step, read back from twelve
    // significant digits, so that 0.2:0.8:0.05 gives 0.7 and not
    // 0.69999999999999996.
    for (long k = 0; k <= static_cast<long>(count); ++k) {
      char typed[32];
      std::snprintf(typed, sizeof typed, "%.12g", from + static_cast<double>(k) * step);
      values.push_back(std::strtod(typed, nullptr));
    }
    return std::nullopt;
  }
  // List form: each pass reads the piece from at up to the next comma or the end. Empty text, a
  // doubled comma or a trailing comma each yield an empty piece, which is refused.
  std::size_t at = 0;
  while (at <= text.size()) {
    // find returns npos after the last comma; clamping it to the size makes the last piece run to
    // the end and moves at past the end, which stops the loop.
    const std::size_t comma = std::min(text.find(',', at), text.size());
    double value = 0.0;
    if (!number(text.substr(at, comma - at), value)) {
      return "a list is numbers separated by commas; \"" + text.substr(at, comma - at) +
             "\" is not a number";
    }
    values.push_back(value);
    at = comma + 1;
  }
  return std::nullopt;
}

// A solver program working through values, one at a time.
struct Worker {
  // pid below zero means no solver is running for this worker; it is started when the worker next
  // gets a value.
  SolverProgram solver;
  bool busy = false;
  // Position in plan.values and rows of the value this worker is solving while busy.
  std::size_t index = 0;
  // Output read from the solver that does not yet form a whole message.
  std::string bytes;
};

// Request layout: the sweep tag byte, one byte 1 or 0 for whether to solve the optimum, the
// value's eight bytes as this machine stores a double, then the encoded economy with the value
// already applied.
std::string sweepRequest(const Economy& economy, double value, bool withOptimum) {
  std::string request(1, kSweepValueRequest);
  request += static_cast<char>(withOptimum ? 1 : 0);
  request.append(reinterpret_cast<const char*>(&value), sizeof value);
  return request + encodeEconomy(economy);
}

// Redraws one status line in place on standard error, using a carriage return. The time left is
// the mean time per finished value times the values remaining: 3 of 10 done in 6 s gives 2 s each
// and about 14 s left.
class Progress {
 public:
  Progress(bool shown, std::size_t total)
      : shown_(shown), total_(total), start_(std::chrono::steady_clock::now()) {}
  void update(std::size_t done) const {
    if (!shown_) {
      return;
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const int width = 30;
    // With 7 of 20 done, 30 × 7 / 20 fills 10 columns; total is raised to 1 so an empty sweep does
    // not divide by zero.
    const int filled = static_cast<int>(width * done / std::max<std::size_t>(total_, 1));
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(width, ' ');
    char line[160];
    if (done > 0 && done < total_) {
      const double left = elapsed / static_cast<double>(done) * static_cast<double>(total_ - done);
      std::snprintf(line, sizeof line, "\r[%s] %zu/%zu  elapsed %.1f s  left about %.1f s ",
                    bar.c_str(), done, total_, elapsed, left);
    } else {
      // The trailing blanks overwrite the longer "left about" text of an earlier line.
      std::snprintf(line, sizeof line, "\r[%s] %zu/%zu  elapsed %.1f s                  ",
                    bar.c_str(), done, total_, elapsed);
    }
    std::fputs(line, stderr);
    // A newline only at the end, so later output does not land on the bar's line.
    if (done == total_) {
      std::fputs("\n", stderr);
    }
    std::fflush(stderr);
  }

 private:
  bool shown_;
  std::size_t total_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace

// Integer keys take the value rounded half away from zero, so 2.5 sets 3; base itself is not
// changed.
Economy economyWith(const Economy& base, const EconomyKey& key, double value) {
  Economy economy = base;
  if (key.kind == EconomyKey::Kind::Integer) {
    key.integer(economy) = static_cast<int>(std::lround(value));
  } else {
    key.real(economy) = value;
  }
  return economy;
}

SweepPlanResult parseSweep(const std::string& argument, const Economy& base) {
  SweepPlanResult result;
  const std::size_t equals = argument.find('=');
  if (equals == std::string::npos) {
    result.error = "a sweep is KEY=FROM:TO:STEP or KEY=v1,v2,...; \"" + argument + "\" has no =";
    return result;
  }
  const std::string name = argument.substr(0, equals);
  result.plan.key = findEconomyKey(name);
  if (result.plan.key == nullptr) {
    result.error = "no key " + name +
                   " to sweep; keys are named as section.key, such as "
                   "skills.log_sd";
    return result;
  }
  const EconomyKey::Kind kind = result.plan.key->kind;
  if (kind != EconomyKey::Kind::Integer && kind != EconomyKey::Kind::Real) {
    result.error = name + " is not a number and cannot be swept";
    return result;
  }
  if (auto error = parseValues(argument.substr(equals + 1), result.plan.values)) {
    result.error = *error;
    return result;
  }
  for (double value : result.plan.values) {
    // Checked before validation, so 2.5 for an integer key is refused here rather than silently
    // rounded by economyWith.
    if (kind == EconomyKey::Kind::Integer && value != std::round(value)) {
      result.error = name + " takes whole numbers; " + shown(value) + " is not one";
      return result;
    }
    const auto invalid = economyWith(base, *result.plan.key, value).validate();
    // Only a validation failure naming the swept key rejects the plan; failures that name other
    // keys do not stop it here.
    if (invalid && invalid->key == name) {
      result.error = name + " = " + shown(value) + ": " + invalid->message;
      return result;
    }
  }
  return result;
}

std::vector<SweepRow> runSweep(const Economy& base, const SweepPlan& plan, int jobs,
                               bool withOptimum, bool showProgress) {
  const std::size_t total = plan.values.size();
  // Every row says it did not run until its value's answer replaces it.
  std::vector<SweepRow> rows;
  for (double value : plan.values) {
    rows.push_back(failedRow(value, "the value did not run"));
  }
  // One worker per job, at least one, but never more workers than values.
  std::vector<Worker> workers(std::min<std::size_t>(static_cast<std::size_t>(std::max(jobs, 1)),
                                                    std::max<std::size_t>(total, 1)));
  const std::filesystem::path program = solverProgramPath();
  std::size_t next = 0;
  std::size_t done = 0;
  const Progress progress(showProgress, total);
  progress.update(0);
  // The only place rows are filled and done advances, so the loop ends once every value has a row.
  auto finishValue = [&](std::size_t index, SweepRow row) {
    rows[index] = std::move(row);
    progress.update(++done);
  };
  while (done < total) {
    // Give every idle worker the next value, starting its solver if needed.
    for (Worker& worker : workers) {
      if (worker.busy || next >= total) {
        continue;
      }
      const std::size_t index = next++;
      const double value = plan.values[index];
      std::string why;
      // A solver that cannot start fails only this value; the worker stays idle and tries to start
      // again with the next value.
      if (worker.solver.pid < 0 && !startSolverProgram(program, worker.solver, why)) {
        finishValue(index, failedRow(value, why));
        continue;
      }
      // If the request cannot be written, the solver is finished and the text it returns becomes
      // this value's error.
      if (!sendMessage(worker.solver.input,
                       sweepRequest(economyWith(base, *plan.key, value), value, withOptimum))) {
        finishValue(index, failedRow(value, finishSolverProgram(worker.solver)));
        continue;
      }
      worker.busy = true;
      worker.index = index;
      worker.bytes.clear();
    }
    std::vector<pollfd> watched;
    std::vector<Worker*> watchedWorkers;
    for (Worker& worker : workers) {
      if (worker.busy) {
        watched.push_back(pollfd{worker.solver.output, POLLIN, 0});
        watchedWorkers.push_back(&worker);
      }
    }
    // With no solver busy, every value handed out has a row, so the loop either ends or hands out
    // more.
    if (watched.empty()) {
      continue;
    }
    // Waits with no timeout. An interrupted wait is retried; any other failure leaves the loop,
    // and values without an answer keep "the value did not run".
    if (::poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    for (std::size_t k = 0; k < watched.size(); ++k) {
      // revents also reports hang-up and errors; the read that follows then returns 0 or fails,
      // and the value fails.
      if (watched[k].revents == 0) {
        continue;
      }
      Worker& worker = *watchedWorkers[k];
      char buffer[65536];
      const ssize_t got = ::read(worker.solver.output, buffer, sizeof buffer);
      // An interrupted read keeps the bytes gathered so far and tries again after the next poll.
      if (got < 0 && errno == EINTR) {
        continue;
      }
      const double value = plan.values[worker.index];
      if (got <= 0) {
        // The solver ended in the middle of a value: that value failed; the
        // next one starts a fresh solver.
        const std::string why = finishSolverProgram(worker.solver);
        worker.busy = false;
        finishValue(worker.index,
                    failedRow(value, why.empty() ? "the solver ended without an answer" : why));
        continue;
      }
      worker.bytes.append(buffer, static_cast<std::size_t>(got));
      std::string message;
      // Until takeMessage yields a message, the bytes stay in worker.bytes for the next read. A
      // row that does not decode still finishes the value, as a failure.
      if (takeMessage(worker.bytes, message)) {
        SweepRow row;
        if (!decodeRow(message, row)) {
          row = failedRow(value, "the solver's answer could not be read");
        }
        worker.busy = false;
        finishValue(worker.index, std::move(row));
      }
    }
  }
  // Finishes solvers left running between values or after the last one.
  for (Worker& worker : workers) {
    if (worker.solver.pid >= 0) {
      finishSolverProgram(worker.solver);
    }
  }
  return rows;
}

}  // namespace optimal_tax
