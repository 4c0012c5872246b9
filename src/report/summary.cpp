#include "report/summary.hpp"

#include <string>
#include <utility>
#include <vector>

#include "files/result_file.hpp"
#include "model/consumption_equivalent.hpp"
#include "model/economy_keys.hpp"
#include "model/participation_measures.hpp"
#include "model/preferences.hpp"
#include "model/schedule_measures.hpp"
#include "model/schedule_rates.hpp"
#include "model/type_masses.hpp"
#include "model/welfare_criterion.hpp"

namespace optimal_tax {

namespace {

// Hours within this share of max_hours count as at the cap: a solver's
// answer stops a rounding error short of a bound it holds.
constexpr double kAtMaxHours = 1e-9;

void addOptimum(const ModelRun& run, const OptimumReport& optimum, const ScheduleFigures& figures,
                ScheduleSummary& summary) {
  const OptimumResult& second = optimum.secondBest;
  summary.optimumSolved = true;
  summary.optimumStatus = second.status;
  summary.optimumSolverStatus = second.solverMessage;
  if (second.status == OptimumStatus::CheckFailed) {
    summary.optimumSolverStatus += ", but the answer failed the check";
  }
  summary.optimumStart = second.start;
  summary.optimumGlobal = second.global;
  if (figures.optimumSolved) {
    summary.optimumWelfare = figures.optimumWelfare;
    summary.shareOfGainReached = figures.shareOfGainReached;
    summary.optimumViolation = second.check.largestViolation;
    summary.budgetMultiplier = second.budgetMultiplier;
    summary.bunchedGroups = second.bunchedGroups;
    summary.optimumRates = figures.optimumRates;
    summary.optimumEquivalent = figures.optimumEquivalent;
    summary.optimumRevenueShare = revenueShareOfIncome(run, second.allocation, second.transfer);
    summary.optimumOutOfWork = figures.optimumOutOfWork;
    summary.optimumParticipation = figures.optimumParticipation;
  }
  summary.firstBestSolved = figures.firstBestSolved;
  summary.firstBestSolverStatus = optimum.firstBest.solverMessage;
  summary.firstBestWelfare = figures.firstBestWelfare;
  summary.firstBestEquivalent = figures.firstBestEquivalent;
  summary.firstBestNotWorking = figures.firstBestNotWorking;
}

// Where types work the most hours allowed at the optimum, the warning
// that says so: their rates answer the cap, not the trade-off between work
// and consumption (the top type's is then not zero); "" otherwise.
std::string typesAtMaxHours(const ModelRun& run, const OptimumResult& second) {
  const double maxHours = run.model.preferences->maxHours;
  const Allocation& x = second.allocation;
  std::vector<std::pair<TypeIndex, TypeIndex>> runs;
  int count = 0;
  for (TypeIndex i = 1; i <= x.typeCount(); ++i) {
    if (!(hoursFor(x.z[i], run.n[i]) >= maxHours * (1.0 - kAtMaxHours))) {
      continue;
    }
    ++count;
    if (!runs.empty() && runs.back().second == i - 1) {
      runs.back().second = i;
    } else {
      runs.emplace_back(i, i);
    }
  }
  if (count == 0) {
    return "";
  }
  std::string types;
  for (const auto& [first, last] : runs) {
    if (!types.empty()) {
      types += ", ";
    }
    types += std::to_string(first);
    if (last > first) {
      types += '-';
      types += std::to_string(last);
    }
  }
  const std::string hours = numberText(maxHours);
  return std::to_string(count) + " of " + std::to_string(x.typeCount()) + " types (" + types +
         ") work the most hours allowed at the optimum (preferences.max_hours = " + hours +
         "): their marginal rates answer that cap, not the trade-off between work and "
         "consumption, and the top type's rate is not zero; raise max_hours to let them choose";
}

}  // namespace

std::optional<double> revenueShareOfIncome(const ModelRun& run, const Allocation& allocation,
                                           double transfer) {
  if (run.model.participation) {
    const PerType shares = participationShares(allocation, transfer, run.n, run.model);
    double income = 0.0;
    for (TypeIndex i = 1; i <= allocation.typeCount(); ++i) {
      income += run.model.mass(i) * shares[i] * allocation.z[i];
    }
    if (!(income > 0.0)) {
      return std::nullopt;
    }
    return participationRevenue(allocation, transfer, run.n, run.model) / income;
  }
  const double income = totalIncome(allocation, run.model.masses);
  if (!(income > 0.0)) {
    return std::nullopt;
  }
  return totalRevenue(allocation, run.model.masses) / income;
}

ScheduleSummary summarize(const ModelRun& run, const OptimumReport* optimum) {
  const Economy& economy = run.economy;
  const Preferences& preferences = *run.model.preferences;
  ScheduleSummary summary;
  summary.economy = economy;
  // Maximin counts the worst-off type whatever its mass.
  const SocialWelfare& criterion = *run.model.criterion;
  summary.welfareLabel =
      criterion.description() + (criterion.sumsOverTypes() && !run.model.masses.empty()
                                     ? ", each type counted by its population mass"
                                     : "");
  if (run.model.participation) {
    summary.welfareLabel +=
        "; each type's utility the expected one over its costs of working, working or not";
  }
  summary.typeCount = economy.typeCount();
  summary.model = run.model;
  summary.flatRate = run.flatTax.rate;
  summary.flatGrant = run.flatTax.grant;
  const ScheduleFigures figures = scheduleFigures(
      run.model, RunSchedules{run.n, run.start, run.allocation, optimum, run.flatTax.grant});
  summary.flatWelfare = figures.flatWelfare;
  summary.refinedWelfare = figures.refinedWelfare;
  summary.welfareGain = summary.refinedWelfare - summary.flatWelfare;
  summary.refinedEquivalent = figures.refinedEquivalent;
  summary.refinementRun = run.refine;
  if (!run.refine) {
    const std::string reason = refinementDoesNotApply(run.model);
    summary.refinementNotRun = reason.empty() ? "--no-refinement" : reason;
  }
  summary.passes = run.refinement.passes;
  summary.finalStep = run.refinement.step;
  summary.refinementConverged = run.refinement.status == RefineStatus::StepBelowMinimum;
  summary.requiredRevenue = economy.requiredRevenue();
  // With participation the refinement does not run: both are the flat tax's.
  summary.revenueBefore = run.model.participation
                              ? participationRevenue(run.start, run.flatTax.grant, run.n, run.model)
                              : totalRevenue(run.start, run.model.masses);
  summary.revenueAfter = run.model.participation ? summary.revenueBefore
                                                 : totalRevenue(run.allocation, run.model.masses);
  summary.flatRevenueShare = revenueShareOfIncome(run, run.start, run.flatTax.grant);
  summary.flatParticipation = figures.flatParticipation;
  summary.flatOutOfWork = figures.flatOutOfWork;
  if (run.refine) {
    summary.refinedRevenueShare = revenueShareOfIncome(run, run.allocation);
  }
  summary.neighbourViolation = largestViolation(run.allocation, run.n, preferences, 1);
  summary.anyViolation = largestViolationAnyPair(run.allocation, run.n, preferences);
  summary.incomeRises = true;
  for (TypeIndex i = 1; i < summary.typeCount; ++i) {
    summary.incomeRises = summary.incomeRises && run.allocation.z[i] < run.allocation.z[i + 1];
  }
  summary.reportedPairs = economy.reportedPairs();
  summary.resultRows = static_cast<int>(resultRows(run.allocation, summary.reportedPairs).size());
  summary.warnings = runWarnings(run);
  if (economy.skillsFromFile()) {
    const SkillOptions& skills = economy.skills;
    SkillsSource source;
    source.fromIncomes = economy.calibratedFromIncomes();
    source.file = source.fromIncomes ? skills.incomeFile : skills.file;
    source.calibratedUnder = skills.calibrateUnder;
    source.counts = skills.calibration;
    source.rows = source.fromIncomes ? skills.calibration.rows
                                     : static_cast<long>(skills.sample.skills.size());
    source.smoothed = skills.smoothing == SkillSmoothing::Kernel;
    source.bandwidthGiven = skills.bandwidth > 0.0;
    source.bandwidth = run.skills.bandwidth;
    source.tailFrom = skills.tailFrom;
    source.tailIndex = run.skills.tailIndex;
    source.tailIndexError = run.skills.tailIndexError;
    summary.skillsSource = source;
  }
  if (optimum != nullptr) {
    addOptimum(run, *optimum, figures, summary);
    if (optimum->secondBest.status == OptimumStatus::Solved) {
      if (std::string capped = typesAtMaxHours(run, optimum->secondBest); !capped.empty()) {
        summary.warnings.push_back(std::move(capped));
      }
    }
  }
  return summary;
}

}  // namespace optimal_tax
