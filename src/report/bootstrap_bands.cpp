/*
 * Bootstraps the optimum's headline figures. Each replicate draws the economy's sample again, a
 * solver pool solves the drawn economies, and worker threads check each answer and compute its
 * figures while the pool goes on with later replicates. bootstrapProblem refuses runs that cannot
 * be banded. bootstrapOf drives replicateRequest through the pool and replicateRun on the workers,
 * then bootstrapBands collects the 5th, 50th and 95th percentiles of each figure and of the
 * optimum's marginal rate at each skill percentile. Replicates are numbered from 1, and both the
 * request and the run draw their economy from the same seed and number.
 */
#include "report/bootstrap_bands.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "files/fixed_format.hpp"
#include "files/message_text.hpp"
#include "model/schedule_rates.hpp"
#include "optimum/schedule_figures.hpp"
#include "schedule/schedule_in_force_figures.hpp"
#include "sweep/bootstrap_sample.hpp"
#include "sweep/checked_answer.hpp"
#include "sweep/solver_pool.hpp"

namespace optimal_tax {

namespace {

// The value at probability p of the sorted values: linear between the
// order statistics on either side of (m - 1) p.
double orderStatistic(const std::vector<double>& sorted, double p) {
  // The position is (m - 1) p. With m = 21 and p = 0.05, at = 1.0 and the result is sorted[1].
  // With m = 4 and p = 0.5, at = 1.5, halfway between sorted[1] and sorted[2].
  const double at = p * static_cast<double>(sorted.size() - 1);
  const auto below = static_cast<std::size_t>(std::floor(at));
  // At p = 1, or with a single value, there is no upper neighbour, so the last value is returned.
  if (below + 1 >= sorted.size()) {
    return sorted.back();
  }
  const double share = at - static_cast<double>(below);
  return sorted[below] + share * (sorted[below + 1] - sorted[below]);
}

struct Quantiles {
  double p5;
  double p50;
  double p95;
};

// Takes the values by value, so sorting them leaves the caller's vector as it was.
Quantiles quantilesOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {orderStatistic(values, 0.05), orderStatistic(values, 0.5), orderStatistic(values, 0.95)};
}

// The report's own work on each answer (checking it, its figures) on
// threads of its own, while the solver programs go on with the next
// replicates: answers are taken as they come, each by the first free
// thread, and each replicate's run lands in its own slot.
class AnswerWorkers {
 public:
  using Work = std::function<void(std::size_t, const SweepValueAnswer*, const std::string&)>;

  // Starts at least one thread even for a count of zero or less, so the queued answers are served.
  AnswerWorkers(int threads, Work work) : work_(std::move(work)) {
    for (int k = 0; k < std::max(threads, 1); ++k) {
      threads_.emplace_back([this] { serve(); });
    }
  }
  AnswerWorkers(const AnswerWorkers&) = delete;
  AnswerWorkers& operator=(const AnswerWorkers&) = delete;
  ~AnswerWorkers() { finish(); }

  void add(std::size_t index, const SweepValueAnswer* answer, const std::string& why) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      // The queue holds its own copy of the answer rather than the caller's pointer. A null answer
      // becomes an empty optional and reaches the work as null again.
      queue_.push_back(Item{index, answer != nullptr ? std::optional(*answer) : std::nullopt, why});
    }
    ready_.notify_one();
  }

  // Waits for every answer added; throws again the first exception a work
  // threw.
  void finish() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      // closed_ lets each thread return once the queue is empty; items already queued are still
      // served first.
      closed_ = true;
    }
    ready_.notify_all();
    for (std::thread& thread : threads_) {
      // The joinable check makes a second finish, such as the destructor's after an explicit call,
      // skip the joins.
      if (thread.joinable()) {
        thread.join();
      }
    }
    if (failure_) {
      // exchange clears failure_, so a later finish from the destructor does not rethrow the same
      // exception.
      std::rethrow_exception(std::exchange(failure_, nullptr));
    }
  }

 private:
  struct Item {
    std::size_t index;
    std::optional<SweepValueAnswer> answer;
    std::string why;
  };

  // Each thread takes an item under the lock and runs the work outside it, so works run in
  // parallel. A thread returns only once the queue is closed and empty.
  void serve() {
    while (true) {
      Item item;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return closed_ || !queue_.empty(); });
        if (queue_.empty()) {
          return;
        }
        item = std::move(queue_.front());
        queue_.pop_front();
      }
      try {
        work_(item.index, item.answer ? &*item.answer : nullptr, item.why);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!failure_) {
          failure_ = std::current_exception();
        }
      }
    }
  }

  Work work_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Item> queue_;
  bool closed_ = false;
  std::exception_ptr failure_;
  std::vector<std::thread> threads_;
};

// A run that did not complete, carrying the reason made printable.
ReplicateRun failedRun(const std::string& why) {
  ReplicateRun run;
  run.failure = printable(why);
  return run;
}

}  // namespace

// The conditions are checked in this order and the first that applies is returned; where none
// does, the answer is whatever bootstrapRefusal gives for the economy.
std::string bootstrapProblem(const Economy& economy, const std::vector<ScheduleOptions>& schedules,
                             bool withOptimum, bool limit, bool sweep) {
  if (sweep) {
    return "the bootstrap draws one economy's sample again, not a sweep's";
  }
  if (limit) {
    return "the bootstrap and the limits as the types grow each solve the economy many times: "
           "one at a time";
  }
  if (!withOptimum) {
    return "the bootstrap gives bands of the optimum's figures, and the optimum is left out";
  }
  if (schedules.size() > 1) {
    return "the bootstrap bands one schedule in force, and " + std::to_string(schedules.size()) +
           " are given";
  }
  if (!economy.government.revenueFrom.empty()) {
    return "the bootstrap takes the requirement as government.revenue_per_type, not from a "
           "schedule (government.revenue_from)";
  }
  return bootstrapRefusal(economy);
}

Economy bootstrappedEconomy(const Economy& economy, const std::vector<ScheduleOptions>& schedules) {
  Economy sampled = economy;
  // The first schedule in force, if any, replaces the economy's own schedule; bootstrapProblem
  // refuses more than one.
  if (!schedules.empty()) {
    sampled.schedule = schedules.front();
  }
  return sampled;
}

std::optional<SweepValueRequest> replicateRequest(const Economy& economy, std::uint64_t seed,
                                                  int replicate, bool withOptimum,
                                                  std::string& why) {
  // The drawn economy is validated before it is sent, and a failed draw or a failed validation
  // sets why and yields no request.
  std::optional<Economy> drawn = replicateEconomy(economy, seed, replicate, why);
  if (!drawn) {
    return std::nullopt;
  }
  if (const auto invalid = drawn->validate()) {
    why = invalid->key + ": " + invalid->message;
    return std::nullopt;
  }
  return SweepValueRequest{std::move(*drawn), withOptimum, false};
}

std::vector<std::optional<double>> optimumRatesAtPercentiles(const Model& model,
                                                             const RunSchedules& runs) {
  // Holds one empty slot per percentile; all slots stay empty where the optimum was not solved.
  std::vector<std::optional<double>> rates(kBandPercentiles);
  if (runs.optimum == nullptr || runs.optimum->secondBest.status != OptimumStatus::Solved) {
    return rates;
  }
  const Allocation& x = runs.optimum->secondBest.allocation;
  const int types = x.typeCount();
  const std::vector<double> percentiles = skillPercentiles(types, model.masses);
  const std::vector<bool> works = workingTypes(runs.optimum->secondBest, runs.n);
  // As the headline figures: the top type's zero wedge is the grid's end.
  std::vector<std::optional<double>> wedges(runs.n.size());
  // Types that do not work keep an empty wedge.
  for (TypeIndex i = 1; i < types; ++i) {
    if (works[static_cast<std::size_t>(i)]) {
      wedges[static_cast<std::size_t>(i)] =
          marginalWedge(x.c[i], x.z[i], runs.n[i], *model.preferences);
    }
  }
  for (int p = 1; p <= kBandPercentiles; ++p) {
    // Percentile p, from 1 to kBandPercentiles, is stored at index p - 1.
    rates[static_cast<std::size_t>(p - 1)] = atPercentile(p, percentiles, wedges);
  }
  return rates;
}

ReplicateRun replicateRun(const Economy& economy, std::uint64_t seed, int replicate,
                          const SweepValueAnswer* answer, const std::string& failure) {
  // A null answer means the solver gave none, and its reason becomes the run's failure.
  if (answer == nullptr) {
    return failedRun(failure);
  }
  std::string why;
  // The economy is drawn again from the same seed and replicate, so the answer is checked against
  // the economy it was solved for.
  const std::optional<Economy> drawn = replicateEconomy(economy, seed, replicate, why);
  if (!drawn) {
    return failedRun(why);
  }
  const std::optional<CheckedAnswer> checked = checkedAnswer(*drawn, *answer, why);
  if (!checked) {
    return failedRun(why);
  }
  const SweepValueAnswer& a = checked->answer;
  const RunSchedules runs{a.n, a.start, a.refined, a.optimumSolved ? &a.optimum : nullptr, a.grant};
  std::vector<EvaluatedSchedule> schedules;
  // A schedule in force enters the figures only where the check produced its outcome and the
  // solver solved it.
  if (checked->inForce && a.scheduleSolved) {
    EvaluatedSchedule e;
    e.options = checked->economy.schedule;
    e.outcome = *checked->inForce;
    e.solved = true;
    e.report = a.schedule;
    e.figures = scheduleInForceFigures(checked->model, a.n, checked->economy.requiredRevenue(),
                                       e.outcome, &e.report);
    schedules.push_back(std::move(e));
  }
  ReplicateRun run;
  run.completed = true;
  run.figures = headlineFigures(checked->model, runs, checked->moneyScale, schedules);
  run.rates = optimumRatesAtPercentiles(checked->model, runs);
  return run;
}

BootstrapBands bootstrapBands(std::uint64_t seed, std::vector<ReplicateRun> runs,
                              const HeadlineFigures& ofSample,
                              std::vector<std::optional<double>> sampleRates) {
  BootstrapBands bands;
  bands.replicates = static_cast<int>(runs.size());
  bands.seed = seed;
  // The figures in the sample's order, then any only replicates have.
  std::vector<std::string> names;
  std::map<std::string, double> sample;
  for (const auto& [name, value] : ofSample) {
    names.push_back(name);
    sample[name] = value;
  }
  std::map<std::string, std::vector<double>> values;
  for (const ReplicateRun& run : runs) {
    for (const auto& [name, value] : run.figures) {
      // A figure first seen in a replicate is appended once, after the figures of the sample.
      if (!sample.contains(name) && !values.contains(name)) {
        names.push_back(name);
      }
      values[name].push_back(value);
    }
  }
  for (const std::string& name : names) {
    FigureBand band;
    band.name = name;
    if (sample.contains(name)) {
      band.sample = sample.at(name);
    }
    const auto found = values.find(name);
    band.replicates = found == values.end() ? 0 : static_cast<int>(found->second.size());
    // Quantiles are set only with at least kMinReplicates values; with fewer, the band keeps its
    // count but no percentiles.
    if (band.replicates >= kMinReplicates) {
      const Quantiles q = quantilesOf(found->second);
      band.p5 = q.p5;
      band.p50 = q.p50;
      band.p95 = q.p95;
    }
    bands.bands.push_back(std::move(band));
  }
  for (int p = 1; p <= kBandPercentiles; ++p) {
    std::vector<double> at;
    for (const ReplicateRun& run : runs) {
      // Only completed runs that have a rate at this percentile count. A percentile with too few
      // such runs gets no RateBand, so bands.rates may skip percentiles.
      if (run.completed && run.rates[static_cast<std::size_t>(p - 1)]) {
        at.push_back(*run.rates[static_cast<std::size_t>(p - 1)]);
      }
    }
    if (at.size() >= static_cast<std::size_t>(kMinReplicates)) {
      const Quantiles q = quantilesOf(std::move(at));
      bands.rates.push_back(RateBand{p, q.p5, q.p50, q.p95});
    }
  }
  bands.runs = std::move(runs);
  bands.sampleRates = std::move(sampleRates);
  return bands;
}

BootstrapBands bootstrapOf(const Economy& economy, const HeadlineFigures& ofSample,
                           std::vector<std::optional<double>> sampleRates,
                           const BootstrapSettings& settings) {
  const auto total = static_cast<std::size_t>(settings.replicates);
  // The slots are sized up front, and each work call writes only the slot of its own index.
  std::vector<ReplicateRun> runs(total);
  AnswerWorkers workers(settings.jobs, [&](std::size_t index, const SweepValueAnswer* answer,
                                           const std::string& why) {
    runs[index] = replicateRun(economy, settings.seed, static_cast<int>(index) + 1, answer, why);
  });
  runOnSolverPool(
      total, settings.jobs, settings.solver,
      [&](std::size_t index, std::string& why) {
        // index + 1 is the replicate number, the same one replicateRun draws with.
        return replicateRequest(economy, settings.seed, static_cast<int>(index) + 1,
                                settings.withOptimum, why);
      },
      [&](std::size_t index, const SweepValueAnswer* answer, const std::string& why) {
        workers.add(index, answer, why);
      });
  // Waits for all the checks before runs is read, and rethrows a worker's exception.
  workers.finish();
  return bootstrapBands(settings.seed, std::move(runs), ofSample, std::move(sampleRates));
}

std::string bootstrapCsv(const BootstrapBands& bands) {
  std::string csv = "replicate,status";
  for (const FigureBand& band : bands.bands) {
    csv += "," + band.name;
  }
  csv += "\n";
  for (std::size_t r = 0; r < bands.runs.size(); ++r) {
    const ReplicateRun& run = bands.runs[r];
    // A figure missing from this run leaves its field empty in the row.
    std::map<std::string, double> figures(run.figures.begin(), run.figures.end());
    std::string status = run.completed ? "ok" : "failed: " + run.failure;
    // A status is one CSV field: quoted, its quotes doubled.
    std::string quoted = "\"";
    for (const char c : status) {
      quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    // Replicates are numbered from 1 in the first column.
    csv += std::to_string(r + 1) + "," + quoted + "\"";
    for (const FigureBand& band : bands.bands) {
      const auto found = figures.find(band.name);
      csv += "," + (found == figures.end() ? std::string() : shortestText(found->second));
    }
    csv += "\n";
  }
  return csv;
}

}  // namespace optimal_tax
