// The figures of a run that every report of it shows, whether a summary or
// one row of a sweep: each schedule's welfare and its consumption
// equivalent over the flat tax, the share of the optimum's gain the
// refinement reached, the optimum's rates at the quoted percentiles of the
// population and the types it keeps out of work, and the first-best bound.
// Computed in one place, so that a summary and a sweep's row of the same
// economy say the same.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/model.hpp"
#include "model/tables.hpp"
#include "optimum/optimum_result.hpp"

namespace optimal_tax {

// A rate at one of the quoted types (model/schedule_rates.hpp).
struct QuotedRate {
  std::string name;  // "p10", ..., "top"
  TypeIndex type = 0;
  std::optional<double> marginal;  // the wedge 1 - MRS at the type's bundle
  std::optional<double> average;   // (z - c) / z
  bool works = true;               // neither rate exists for a type that does not work
  // With participation: the share of the type working and its
  // participation tax rate (T_i - T(0)) / z_i.
  std::optional<double> shareWorking;
  std::optional<double> participationRate;
};

// With participation, of one schedule: its transfer to those who do not
// work, each type's share working and participation tax rate (1..N), and
// the population share not working.
struct ParticipationFigures {
  double transfer = 0.0;
  PerType shares;
  PerType taxRates;
  double notWorking = 0.0;
};

// The types a schedule keeps out of work (model/schedule_rates.hpp), as runs
// of neighbouring types, and their share of the population.
struct OutOfWork {
  std::vector<std::pair<TypeIndex, TypeIndex>> types;
  double populationShare = 0.0;
};

// The schedules a run compares: the flat tax's bundles, the refined ones
// (the flat tax's where the refinement did not run) and, when it was solved,
// the optimum.
struct RunSchedules {
  const SkillTable& n;
  const Allocation& start;
  const Allocation& refined;
  const OptimumReport* optimum = nullptr;  // none where it was not asked for
  double flatTransfer = 0.0;               // with participation: the flat tax's grant
};

struct ScheduleFigures {
  double flatWelfare = 0.0;
  double refinedWelfare = 0.0;
  std::optional<double> refinedEquivalent;
  OutOfWork flatOutOfWork;
  // The optimum's, where it was solved and passed its check.
  bool optimumSolved = false;
  double optimumWelfare = 0.0;
  std::optional<double> optimumEquivalent;
  double shareOfGainReached = 0.0;
  std::vector<QuotedRate> optimumRates;
  OutOfWork optimumOutOfWork;
  // The first-best bound's, where it was solved.
  bool firstBestSolved = false;
  double firstBestWelfare = 0.0;
  std::optional<double> firstBestEquivalent;
  // With participation: the flat tax's and the optimum's (where solved),
  // and the population share the first-best keeps out of work.
  std::optional<ParticipationFigures> flatParticipation;
  std::optional<ParticipationFigures> optimumParticipation;
  std::optional<double> firstBestNotWorking;
};

ParticipationFigures participationFigures(const Allocation& allocation, double transfer,
                                          const SkillTable& n, const Model& model);

ScheduleFigures scheduleFigures(const Model& model, const RunSchedules& schedules);

// Whether each type of a schedule works, 1..N: hours above a millionth of
// its time (model/schedule_rates.hpp).
std::vector<bool> workingTypes(const Allocation& allocation, const SkillTable& n);

// Whether each type of the optimum works, 1..N: hours above a millionth of
// its time (model/schedule_rates.hpp), and a type bunched at one income with
// a type that does not work does not either. Every report that quotes the
// optimum's rates (the summary, a sweep's row, the allocation table, the
// chart) gives none to a type this counts out of work.
std::vector<bool> workingTypes(const OptimumResult& optimum, const SkillTable& n);

// The types that do not work (works[i] false, 1..N), as runs, and their
// share of the population.
OutOfWork outOfWork(const Model& model, const std::vector<bool>& works);

// The quoted rate of the given name ("p50"), or none.
const QuotedRate* quotedRate(const std::vector<QuotedRate>& rates, const std::string& name);

}  // namespace optimal_tax
