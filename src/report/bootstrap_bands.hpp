// How sure the headline figures are of the sample they rest on: the sample
// drawn again B times (sweep/bootstrap_sample.hpp), each replicate
// calibrated and solved exactly as the sample was, and for each headline
// figure (report/headline_figures.hpp) its 5th, 50th and 95th percentiles
// across the replicates that have it, linear between the order statistics
// on either side (p of m values sits at (m - 1) p of the sorted values).
//
// Replicates run on the sweep's pool of solver programs (or, from Python,
// on any executor), each checked by the report as a sweep's value is
// (sweep/checked_answer.hpp), and the bands are the same bits however many
// programs ran them and in whatever order they ended: a replicate is its
// seed's and its number's alone. A replicate that fails is listed with why,
// not dropped: its figures are missing from the bands, which say how many
// replicates each rests on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/economy.hpp"
#include "protocol/messages.hpp"
#include "protocol/solver_client.hpp"
#include "report/headline_figures.hpp"

namespace optimal_tax {

// The skill percentiles whose optimum rates the band chart draws: 1..99.
inline constexpr int kBandPercentiles = 99;

struct BootstrapSettings {
  int replicates = 0;
  std::uint64_t seed = 1;
  int jobs = 1;
  bool withOptimum = true;
  SolverSettings solver;
};

// What one replicate came to.
struct ReplicateRun {
  bool completed = false;
  std::string failure;  // why not, where it failed
  HeadlineFigures figures;
  // The optimum's marginal rate at skill percentiles 1..99 (index 0 is 1),
  // none where it has none.
  std::vector<std::optional<double>> rates;
};

struct FigureBand {
  std::string name;
  std::optional<double> sample;  // the figure of the sample itself
  double p5 = 0.0;
  double p50 = 0.0;
  double p95 = 0.0;
  int replicates = 0;  // that have the figure
};

struct RateBand {
  int percentile = 0;
  double p5 = 0.0;
  double p50 = 0.0;
  double p95 = 0.0;
};

struct BootstrapBands {
  int replicates = 0;
  std::uint64_t seed = 0;
  std::vector<ReplicateRun> runs;                  // by replicate, replicate 1 first
  std::vector<FigureBand> bands;                   // the sample's figures first, in their order
  std::vector<RateBand> rates;                     // where at least two replicates have the rate
  std::vector<std::optional<double>> sampleRates;  // the sample's own, as `rates` above
};

// Why the economy's figures cannot be bootstrapped with these choices (the
// optimum asked for or not, the limits as the types grow asked for or not,
// a sweep or one economy), or "".
std::string bootstrapProblem(const Economy& economy, const std::vector<ScheduleOptions>& schedules,
                             bool withOptimum, bool limit, bool sweep);

// The economy each replicate draws from: with the schedule in force (the
// economy's own, or the one given beside it) as its own.
Economy bootstrappedEconomy(const Economy& economy, const std::vector<ScheduleOptions>& schedules);

// Replicates are numbered 1..B, each number its own draw of the sample.
//
// The request of replicate r of the economy (its sample drawn again and
// calibrated); none, with why, where it cannot be made.
std::optional<SweepValueRequest> replicateRequest(const Economy& economy, std::uint64_t seed,
                                                  int replicate, bool withOptimum,
                                                  std::string& why);

// Replicate r from its solver program's answer (null where the program
// failed, failure saying why), checked against the replicate's economy.
ReplicateRun replicateRun(const Economy& economy, std::uint64_t seed, int replicate,
                          const SweepValueAnswer* answer, const std::string& failure);

// The optimum's marginal rate at skill percentiles 1..99 of a solved
// economy (model and runs as headlineFigures takes them).
std::vector<std::optional<double>> optimumRatesAtPercentiles(const Model& model,
                                                             const RunSchedules& runs);

// The bands of the replicates' figures beside the sample's own.
BootstrapBands bootstrapBands(std::uint64_t seed, std::vector<ReplicateRun> runs,
                              const HeadlineFigures& ofSample,
                              std::vector<std::optional<double>> sampleRates);

// Every replicate run on the pool, and their bands.
BootstrapBands bootstrapOf(const Economy& economy, const HeadlineFigures& ofSample,
                           std::vector<std::optional<double>> sampleRates,
                           const BootstrapSettings& settings);

// bootstrap.csv: a row per replicate (numbered from 1), its status ("ok"
// or "failed: why") and every figure of the bands (empty where it has
// none), each the shortest text that reads back as the same double.
std::string bootstrapCsv(const BootstrapBands& bands);

}  // namespace optimal_tax
