#include "sweep/solver_pool.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace optimal_tax {

namespace {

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

std::optional<SweepValueRequest> sweepValueRequest(const Economy& base, const SweepPlan& plan,
                                                   std::size_t index, const SweepSettings& settings,
                                                   std::string& why) {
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

std::vector<SweepRow> runSweep(const Economy& base, const SweepPlan& plan,
                               const SweepSettings& settings,
                               std::vector<SweepValueAnswer>* answers) {
  const std::size_t total = plan.values.size();
  if (answers != nullptr) {
    answers->assign(total, SweepValueAnswer{});
  }
  // Every row says it did not run until its value's answer replaces it.
  std::vector<SweepRow> rows;
  for (double value : plan.values) {
    rows.push_back(failedRow(value, "the value did not run"));
  }
  // The solver programs' own progress line would cross the bar.
  SolverSettings solver = settings.solver;
  solver.showProgress = false;
  const std::size_t count = std::min<std::size_t>(
      static_cast<std::size_t>(std::max(settings.jobs, 1)), std::max<std::size_t>(total, 1));
  std::vector<std::unique_ptr<SolverClient>> owned;
  std::vector<SolverClient*> clients;
  std::vector<std::size_t> working(count, 0);  // the value each client works on
  for (std::size_t k = 0; k < count; ++k) {
    owned.push_back(std::make_unique<SolverClient>(solver));
    clients.push_back(owned.back().get());
  }
  std::size_t next = 0;
  std::size_t done = 0;
  const Progress progress(settings.solver.showProgress, total);
  progress.update(0);
  auto finishValue = [&](std::size_t index, SweepRow row) {
    rows[index] = std::move(row);
    progress.update(++done);
  };
  while (done < total) {
    // Give every idle client the next value (a client whose program failed
    // starts a fresh one).
    for (std::size_t k = 0; k < count && next < total; ++k) {
      SolverClient& client = *clients[k];
      if (client.state() != SolverClient::State::Idle) {
        continue;
      }
      const std::size_t index = next++;
      std::string why;
      const std::optional<SweepValueRequest> request =
          sweepValueRequest(base, plan, index, settings, why);
      if (!request) {
        finishValue(index, failedRow(plan.values[index], why));
        continue;
      }
      working[k] = index;
      client.send(encodeMessage(*request));
    }
    awaitClients(clients);
    if (settings.solver.stopRequested && settings.solver.stopRequested()) {
      for (SolverClient* client : clients) {
        client->abandon();
      }
      for (SweepRow& row : rows) {
        if (row.error == "the value did not run") {
          row.error = "stopped";
        }
      }
      return rows;
    }
    for (std::size_t k = 0; k < count; ++k) {
      SolverClient& client = *clients[k];
      const std::size_t index = working[k];
      const double value = plan.values.empty() ? 0.0 : plan.values[index];
      if (client.state() == SolverClient::State::Failed) {
        finishValue(index, failedRow(value, client.failure()));
        client.acknowledge();
      } else if (client.state() == SolverClient::State::Answered) {
        SweepValueAnswer answer;
        const bool read = client.header().kind == MessageKind::SweepValueAnswer &&
                          decodeBody(client.body(), answer);
        const Economy economy = economyWith(base, plan, value);
        finishValue(index, read ? sweepRowOf(value, economy, answer,
                                             refinesUnder(settings.refinement, economy), plan.best)
                                : failedRow(value, "the solver's answer could not be read"));
        if (answers != nullptr && read) {
          (*answers)[index] = std::move(answer);
        }
        client.acknowledge();
      }
    }
  }
  return rows;
}

}  // namespace optimal_tax
