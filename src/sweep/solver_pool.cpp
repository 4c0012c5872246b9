#include "sweep/solver_pool.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>

namespace optimal_tax {

namespace {

// A solver program working through values, one at a time.
struct Worker {
  SolverProgram solver;
  bool busy = false;
  std::size_t index = 0;
  std::chrono::steady_clock::time_point deadline;
  MessageBuffer buffer;
};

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
    const int filled = static_cast<int>(width * done / std::max<std::size_t>(total_, 1));
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(width, ' ');
    char line[160];
    if (done > 0 && done < total_) {
      const double left = elapsed / static_cast<double>(done) * static_cast<double>(total_ - done);
      std::snprintf(line, sizeof line, "\r[%s] %zu/%zu  elapsed %.1f s  left about %.1f s ",
                    bar.c_str(), done, total_, elapsed, left);
    } else {
      std::snprintf(line, sizeof line, "\r[%s] %zu/%zu  elapsed %.1f s                  ",
                    bar.c_str(), done, total_, elapsed);
    }
    std::fputs(line, stderr);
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

std::vector<SweepRow> runSweep(const Economy& base, const SweepPlan& plan, int jobs,
                               bool withOptimum, bool showProgress,
                               const std::filesystem::path& program, double limitSeconds,
                               bool refine) {
  const std::size_t total = plan.values.size();
  const auto limit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(limitSeconds));
  // Every row says it did not run until its value's answer replaces it.
  std::vector<SweepRow> rows;
  for (double value : plan.values) {
    rows.push_back(failedRow(value, "the value did not run"));
  }
  std::vector<Worker> workers(std::min<std::size_t>(static_cast<std::size_t>(std::max(jobs, 1)),
                                                    std::max<std::size_t>(total, 1)));
  std::size_t next = 0;
  std::size_t done = 0;
  const Progress progress(showProgress, total);
  progress.update(0);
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
      const Economy economy = economyWith(base, *plan.key, value);
      if (const auto invalid = economy.validate()) {
        finishValue(index, failedRow(value, invalid->key + ": " + invalid->message));
        continue;
      }
      std::string why;
      if (worker.solver.pid < 0 && !startSolverProgram(program, worker.solver, why)) {
        finishValue(index, failedRow(value, why));
        continue;
      }
      if (!sendMessage(worker.solver.input,
                       encodeMessage(SweepValueRequest{economy, withOptimum, refine}))) {
        finishValue(index, failedRow(value, finishSolverProgram(worker.solver)));
        continue;
      }
      worker.busy = true;
      worker.index = index;
      worker.deadline = std::chrono::steady_clock::now() + limit;
      worker.buffer = MessageBuffer();
    }
    // A value past its time: its solver program is ended, and the next value
    // starts a fresh one.
    const auto now = std::chrono::steady_clock::now();
    auto wake = now + std::chrono::seconds(1);
    for (Worker& worker : workers) {
      if (worker.busy && now >= worker.deadline) {
        worker.busy = false;
        finishValue(worker.index, failedRow(plan.values[worker.index],
                                            stopSolverProgram(worker.solver, limitSeconds)));
      } else if (worker.busy) {
        wake = std::min(wake, worker.deadline);
      }
    }
    std::vector<pollfd> watched;
    std::vector<Worker*> watchedWorkers;
    for (Worker& worker : workers) {
      if (worker.busy) {
        watched.push_back(pollfd{worker.solver.output, POLLIN, 0});
        watchedWorkers.push_back(&worker);
      }
    }
    if (watched.empty()) {
      continue;
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count() + 1;
    if (::poll(watched.data(), watched.size(), static_cast<int>(wait)) < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    for (std::size_t k = 0; k < watched.size(); ++k) {
      if (watched[k].revents == 0) {
        continue;
      }
      Worker& worker = *watchedWorkers[k];
      char buffer[65536];
      const ssize_t got = ::read(worker.solver.output, buffer, sizeof buffer);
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
      worker.buffer.append(buffer, static_cast<std::size_t>(got));
      MessageHeader header;
      std::string body;
      SweepValueAnswer answer;
      if (worker.buffer.take(header, body)) {
        const bool read = header.kind == MessageKind::SweepValueAnswer && decodeBody(body, answer);
        worker.busy = false;
        finishValue(worker.index,
                    read ? sweepRowOf(value, economyWith(base, *plan.key, value), answer, refine)
                         : failedRow(value, "the solver's answer could not be read"));
      } else if (!worker.buffer.error().empty()) {
        // Bytes that are no message: this solver program is not to be
        // trusted with another value.
        const std::string why = "the solver's answer is not a message: " + worker.buffer.error();
        ::kill(worker.solver.pid, SIGKILL);
        finishSolverProgram(worker.solver);
        worker.busy = false;
        finishValue(worker.index, failedRow(value, why));
      }
    }
  }
  for (Worker& worker : workers) {
    if (worker.solver.pid >= 0) {
      finishSolverProgram(worker.solver);
    }
  }
  return rows;
}

}  // namespace optimal_tax
