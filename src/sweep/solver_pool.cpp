/*
 * Runs independent solver requests on a pool of solver clients. Each idle client is handed the
 * next run index; the pool then waits on all clients and collects failures and answers, while a
 * progress bar on standard error counts finished runs. runSweep builds each request from the plan
 * through sweepValueRequest and stores each result at its own index, so rows keep value order
 * whatever order the runs end in. A stop request abandons every client and reports each run not
 * yet finished as "stopped".
 */
#include "sweep/solver_pool.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace optimal_tax {

namespace {

// A 30-character bar on one line of standard error, redrawn in place by a carriage return on each
// update; nothing is drawn when not shown.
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
    // The max with 1 guards a zero total. For example, 7 of 20 done fills 30 * 7 / 20 = 10
    // characters, by integer division.
    const int filled = static_cast<int>(width * done / std::max<std::size_t>(total_, 1));
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(width, ' ');
    char line[160];
    if (done > 0 && done < total_) {
      // Time left is extrapolated from the mean time per run: 8 s for 4 of 10 runs gives 12 s
      // left.
      const double left = elapsed / static_cast<double>(done) * static_cast<double>(total_ - done);
      std::snprintf(line, sizeof line, "\r[%s] %zu/%zu  elapsed %.1f s  left about %.1f s ",
                    bar.c_str(), done, total_, elapsed, left);
    } else {
      // The trailing spaces overwrite any longer "left about" text left from the previous draw.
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

std::optional<SweepValueRequest> sweepValueRequest(const Economy& base, const SweepPlan& plan,
                                                   std::size_t index, const SweepSettings& settings,
                                                   std::string& why) {
  // The economy is rebuilt from the base and this index's value, and validated before any solver
  // program sees it.
  const Economy economy = economyWith(base, plan, plan.values[index]);
  if (const auto invalid = economy.validate()) {
    why = invalid->key + ": " + invalid->message;
    return std::nullopt;
  }
  return SweepValueRequest{economy, settings.withOptimum,
                           refinesUnder(settings.refinement, economy)};
}

std::vector<SweepRow> runSweep(const Economy& base, const SweepPlan& plan,
                               const SweepSettings& settings) {
  return runSweep(base, plan, settings, nullptr);
}

void runOnSolverPool(std::size_t total, int jobs, const SolverSettings& settings,
                     const PoolRequest& request, const PoolFinished& finished) {
  // The solver programs' own progress line would cross the bar.
  SolverSettings solver = settings;
  solver.showProgress = false;
  // At least one client, and never more clients than runs. For example, jobs 8 with total 3 gives
  // 3 clients.
  const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(std::max(jobs, 1)),
                                                  std::max<std::size_t>(total, 1));
  std::vector<std::unique_ptr<SolverClient>> owned;
  std::vector<SolverClient*> clients;
  // Read only for a client that has failed or answered, which follows a send that recorded its
  // index.
  std::vector<std::size_t> working(count, 0);  // the run each client works on
  for (std::size_t k = 0; k < count; ++k) {
    owned.push_back(std::make_unique<SolverClient>(solver));
    clients.push_back(owned.back().get());
  }
  std::vector<bool> answered(total, false);
  std::size_t next = 0;
  std::size_t done = 0;
  const Progress progress(settings.showProgress, total);
  progress.update(0);
  // Marks the run answered so a later stop does not report it again, then reports it and advances
  // the bar.
  auto finish = [&](std::size_t index, const SweepValueAnswer* answer, const std::string& why) {
    answered[index] = true;
    finished(index, answer, why);
    progress.update(++done);
  };
  while (done < total) {
    // Give every idle client the next run (a client whose program failed
    // starts a fresh one).
    for (std::size_t k = 0; k < count && next < total; ++k) {
      SolverClient& client = *clients[k];
      if (client.state() != SolverClient::State::Idle) {
        continue;
      }
      // The index is consumed even when its request cannot be made; that run finishes at once
      // without using the client.
      const std::size_t index = next++;
      std::string why;
      const std::optional<SweepValueRequest> message = request(index, why);
      if (!message) {
        finish(index, nullptr, why);
        continue;
      }
      working[k] = index;
      client.send(encodeMessage(*message));
    }
    awaitClients(clients);
    if (settings.stopRequested && settings.stopRequested()) {
      for (SolverClient* client : clients) {
        client->abandon();
      }
      // Runs never sent are reported as well, so finished is still called once for every run.
      for (std::size_t index = 0; index < total; ++index) {
        if (!answered[index]) {
          finished(index, nullptr, "stopped");
        }
      }
      return;
    }
    for (std::size_t k = 0; k < count; ++k) {
      SolverClient& client = *clients[k];
      const std::size_t index = working[k];
      if (client.state() == SolverClient::State::Failed) {
        finish(index, nullptr, client.failure());
        client.acknowledge();
      } else if (client.state() == SolverClient::State::Answered) {
        SweepValueAnswer answer;
        // An answer counts only when the header is a sweep answer and its body decodes; anything
        // else fails that run alone.
        const bool read = client.header().kind == MessageKind::SweepValueAnswer &&
                          decodeBody(client.body(), answer);
        finish(index, read ? &answer : nullptr,
               read ? std::string() : "the solver's answer could not be read");
        client.acknowledge();
      }
    }
  }
}

std::vector<SweepRow> runSweep(const Economy& base, const SweepPlan& plan,
                               const SweepSettings& settings,
                               std::vector<SweepValueAnswer>* answers) {
  const std::size_t total = plan.values.size();
  if (answers != nullptr) {
    // Every index exists up front, so callbacks can write answers by index in any order.
    answers->assign(total, SweepValueAnswer{});
  }
  std::vector<SweepRow> rows(total);
  runOnSolverPool(
      total, settings.jobs, settings.solver,
      [&](std::size_t index, std::string& why) {
        return sweepValueRequest(base, plan, index, settings, why);
      },
      [&](std::size_t index, const SweepValueAnswer* answer, const std::string& why) {
        const double value = plan.values[index];
        if (answer == nullptr) {
          rows[index] = failedRow(value, why);
          return;
        }
        // Rebuilt the same way sweepValueRequest built it, so the row is made from the economy
        // that was sent.
        const Economy economy = economyWith(base, plan, value);
        rows[index] = sweepRowOf(value, economy, *answer,
                                 refinesUnder(settings.refinement, economy), plan.best);
        if (answers != nullptr) {
          (*answers)[index] = *answer;
        }
      });
  return rows;
}

}  // namespace optimal_tax
