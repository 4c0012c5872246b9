/*
 * Builds a report's ScheduleSummary from a completed ModelRun. summarize computes schedule figures
 * once, copies out the flat tax, refinement, revenue and incentive checks, describes a sample's
 * skills with kink warnings and, when an optimum report is passed, adds the optimum, the
 * first-best and a warning on types held at the hours cap. It starts warnings from runWarnings,
 * replacing any earlier list. The attach functions then take the returned summary and move in
 * schedules in force, best schedules, grid limits or bootstrap bands, each appending its own
 * warnings.
 */
#include "report/summary.hpp"

#include <cmath>
#include <cstdio>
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
#include "report/best_schedule_summary.hpp"
#include "schedule/schedule_outcome.hpp"

namespace optimal_tax {

namespace {

// Hours within this share of max_hours count as at the cap: a solver's
// answer stops a rounding error short of a bound it holds.
constexpr double kAtMaxHours = 1e-9;
// A kink of the schedule in the run's units and the one the calibration
// names in those given are one where they agree to rounding.
constexpr double kKinkAgreement = 1e-9;
// How many times the data's share at a kink the model may bunch there
// before a warning says so.
constexpr double kKinkExcess = 3.0;

// optimumSolved is set for any report passed, even a failed one; the optimum's figures are copied
// only where figures.optimumSolved holds, so after a failure they keep their defaults.
void addOptimum(const ModelRun& run, const OptimumReport& optimum, const ScheduleFigures& figures,
                ScheduleSummary& summary) {
  const OptimumResult& second = optimum.secondBest;
  summary.optimumSolved = true;
  summary.optimumStatus = second.status;
  summary.optimumSolverStatus = second.solverMessage;
  // The check failure is appended to the solver's own message, so both stay visible.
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
    // The optimum's share counts its own transfer, which only matters with participation.
    summary.optimumRevenueShare = revenueShareOfIncome(run, second.allocation, second.transfer);
    summary.optimumOutOfWork = figures.optimumOutOfWork;
    summary.optimumParticipation = figures.optimumParticipation;
  }
  // First-best fields are copied whether or not the second-best succeeded.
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
  // Types are numbered from 1, and a type counts as capped within a relative 1e-9 below maxHours.
  // Capped types 3, 4, 5 and 9 give count 4 and the list "3-5, 9".
  const double maxHours = run.model.preferences->maxHours;
  const Allocation& x = second.allocation;
  std::vector<std::pair<TypeIndex, TypeIndex>> runs;
  int count = 0;
  for (TypeIndex i = 1; i <= x.typeCount(); ++i) {
    if (!(hoursFor(x.z[i], run.n[i]) >= maxHours * (1.0 - kAtMaxHours))) {
      continue;
    }
    ++count;
    // A type right after the last capped one extends that range; any other starts a new one.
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

// Each calibration kink's shares: the model's, from its types' choices
// under the schedule the incomes were earned under (as given), beside the
// data's.
std::vector<KinkShares> kinkShares(const ModelRun& run) {
  // Without kink incomes no schedule is evaluated and the list is empty.
  const CalibrationCounts& counts = run.given.skills.calibration;
  std::vector<KinkShares> kinks;
  if (counts.kinkIncomes.empty()) {
    return kinks;
  }
  ScheduleOptions asGiven = run.economy.skills.calibrationSchedule;
  // AsGiven keeps the calibration schedule's grant as written, so each type chooses under the
  // schedule the incomes were earned under.
  asGiven.balance = ScheduleBalance::AsGiven;
  const ScheduleOutcome outcome = evaluateSchedule(asGiven, run.n, run.model, 0.0);
  double total = 0.0;
  for (TypeIndex i = 1; i <= run.economy.typeCount(); ++i) {
    total += run.model.mass(i);
  }
  // If the schedule could not be evaluated, the inner loop does not run and every model share
  // stays 0.
  for (std::size_t k = 0; k < counts.kinkIncomes.size(); ++k) {
    KinkShares shares{counts.kinkIncomes[k], 0.0, counts.kinkShares[k]};
    for (TypeIndex i = 1; outcome.evaluated() && i <= run.economy.typeCount(); ++i) {
      const int kink = outcome.kink[static_cast<std::size_t>(i)];
      // A negative kink entry names no kink. Kinks are in the run's units and times moneyScale
      // become the given units, matched to the calibration's within a relative 1e-9.
      const bool here =
          kink >= 0 && std::fabs(outcome.kinks[static_cast<std::size_t>(kink)] * run.moneyScale -
                                 shares.income) <= kKinkAgreement * shares.income;
      // A menu's bundle is no kink of its pieces: a type that takes it is
      // there where its income is the bundle's.
      const bool atBundle = kink < 0 && asGiven.form == ScheduleForm::Menu &&
                            std::fabs(outcome.allocation.z[i] * run.moneyScale - shares.income) <=
                                kKinkAgreement * shares.income;
      // The parentheses fall as (here || atBundle) ? share : 0; each matching type adds its share
      // of the total mass.
      shares.modelShare += here || atBundle ? run.model.mass(i) / total : 0.0;
    }
    kinks.push_back(shares);
  }
  return kinks;
}

// Where the model bunches more than three times what the data have at a
// kink, the warning that says so.
std::vector<std::string> kinkWarnings(const std::vector<KinkShares>& kinks) {
  std::vector<std::string> warnings;
  for (const KinkShares& kink : kinks) {
    // A data share of 2 % warns from a model share above 6 %; a data share of 0 warns at any
    // positive model share.
    if (kink.modelShare > kKinkExcess * kink.dataShare) {
      char text[400];
      std::snprintf(text, sizeof text,
                    "the model bunches %.2f %% of the population at the kink at %s, more than "
                    "three times the %.2f %% of the sample within skills.kink_window of it: the "
                    "smoothed skills put more into the kink's band than the sample does "
                    "(skills.smoothing, skills.bandwidth)",
                    100.0 * kink.modelShare, numberText(kink.income).c_str(),
                    100.0 * kink.dataShare);
      warnings.emplace_back(text);
    }
  }
  return warnings;
}

}  // namespace

std::optional<double> revenueShareOfIncome(const ModelRun& run, const Allocation& allocation,
                                           double transfer) {
  // With participation, each type's income counts only for the share that works: masses 1 and 1,
  // incomes 10 and 30 and shares 1 and 0.5 give income 25.
  if (run.model.participation) {
    const PerType shares = participationShares(allocation, transfer, run.n, run.model);
    double income = 0.0;
    for (TypeIndex i = 1; i <= allocation.typeCount(); ++i) {
      income += run.model.mass(i) * shares[i] * allocation.z[i];
    }
    // Where nobody earns, or the sum is not a number, no share is given rather than dividing by 0.
    if (!(income > 0.0)) {
      return std::nullopt;
    }
    return participationRevenue(allocation, transfer, run.n, run.model) / income;
  }
  // Without participation the transfer is ignored; masses 1 and 1, incomes 10 and 30 and revenue 8
  // give 8 / 40 = 0.2.
  const double income = totalIncome(allocation, run.model.masses);
  if (!(income > 0.0)) {
    return std::nullopt;
  }
  return totalRevenue(allocation, run.model.masses) / income;
}

// The schedules are moved in first and read back from the summary; a top share of 0.4 prints as
// "40 %" and warns, 0.3 does not.
void attachSchedules(ScheduleSummary& summary, std::vector<EvaluatedSchedule> schedules) {
  summary.schedules = std::move(schedules);
  for (const EvaluatedSchedule& e : summary.schedules) {
    const std::optional<double> top = e.figures.topTypeSurplusShare;
    if (top && *top >= 1.0 / 3.0) {
      char share[32];
      std::snprintf(share, sizeof share, "%.0f %%", 100.0 * *top);
      summary.warnings.push_back(
          "the top type alone makes up " + std::string(share) +
          " of the surplus of the reform of \"" + e.options.name +
          "\": that figure rests on the mass the top type stands for, and moves as the types "
          "grow; --limit gives its limit");
    }
  }
}

void attachBootstrap(ScheduleSummary& summary, BootstrapBands bands) {
  std::vector<std::string> failed;
  // Replicates are numbered from 1 in messages, each with its failure.
  for (std::size_t r = 0; r < bands.runs.size(); ++r) {
    if (!bands.runs[r].completed) {
      failed.push_back(std::to_string(r + 1) + " (" + bands.runs[r].failure + ")");
    }
  }
  if (!failed.empty()) {
    std::string listed;
    // Only the first five failures are listed; beyond that the message points to bootstrap.csv.
    for (std::size_t k = 0; k < failed.size() && k < 5; ++k) {
      listed += (k == 0 ? "" : "; ") + failed[k];
    }
    summary.warnings.push_back(
        std::to_string(failed.size()) + " of " + std::to_string(bands.replicates) +
        " bootstrap replicates failed and are left out of the bands: " + listed +
        (failed.size() > 5 ? "; and more (bootstrap.csv)" : ""));
  }
  // bands is moved only after its runs have been read for the warning.
  summary.bootstrap = std::move(bands);
}

void attachGridLimit(ScheduleSummary& summary, GridLimit limit) {
  // The warnings are drawn from limit before it is moved into the summary.
  for (std::string& warning : gridLimitWarnings(limit)) {
    summary.warnings.push_back(std::move(warning));
  }
  summary.limit = std::move(limit);
}

void attachBestSchedules(ScheduleSummary& summary, std::vector<BestScheduleReport> best) {
  // Here the reports are moved first, so the warnings are drawn from summary.best.
  summary.best = std::move(best);
  for (std::string& warning : bestScheduleWarnings(summary.best)) {
    summary.warnings.push_back(std::move(warning));
  }
}

ScheduleSummary summarize(const ModelRun& run, const OptimumReport* optimum) {
  const Economy& economy = run.economy;
  const Preferences& preferences = *run.model.preferences;
  ScheduleSummary summary;
  summary.economy = economy;
  // Maximin counts the worst-off type whatever its mass.
  const SocialWelfare& criterion = *run.model.criterion;
  // The mass remark is added only where the criterion sums over types and masses were given.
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
  // These figures serve the flat tax, the refinement and, when given, the optimum and first-best.
  const ScheduleFigures figures = scheduleFigures(
      run.model, RunSchedules{run.n, run.start, run.allocation, optimum, run.flatTax.grant});
  summary.flatWelfare = figures.flatWelfare;
  summary.refinedWelfare = figures.refinedWelfare;
  summary.welfareGain = summary.refinedWelfare - summary.flatWelfare;
  summary.refinedEquivalent = figures.refinedEquivalent;
  summary.refinementRun = run.refine;
  // An empty reason from the model means refinement applied but was turned off.
  if (!run.refine) {
    const std::string reason = refinementDoesNotApply(run.model);
    summary.refinementNotRun = reason.empty() ? "--no-refinement" : reason;
  }
  summary.passes = run.refinement.passes;
  summary.finalStep = run.refinement.step;
  // Any status other than the step falling below its minimum counts as not converged.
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
    // Left empty when refinement did not run; the transfer defaults to 0.
    summary.refinedRevenueShare = revenueShareOfIncome(run, run.allocation);
  }
  const double leastHours = run.model.leastHours();
  summary.neighbourViolation = largestViolation(run.allocation, run.n, preferences, 1, leastHours);
  summary.anyViolation = largestViolationAnyPair(run.allocation, run.n, preferences, leastHours);
  // With a single type the loop does not run, and income counts as rising.
  summary.incomeRises = true;
  for (TypeIndex i = 1; i < summary.typeCount; ++i) {
    summary.incomeRises = summary.incomeRises && run.allocation.z[i] < run.allocation.z[i + 1];
  }
  summary.reportedPairs = economy.reportedPairs();
  summary.resultRows = static_cast<int>(resultRows(run.allocation, summary.reportedPairs).size());
  // This replaces the list; kink and hours-cap warnings are appended after it.
  summary.warnings = runWarnings(run);
  if (economy.skillsFromFile()) {
    const SkillOptions& skills = economy.skills;
    SkillsSource source;
    source.fromIncomes = economy.calibratedFromIncomes();
    source.file = source.fromIncomes ? skills.incomeFile : skills.file;
    source.calibratedUnder = skills.calibrateUnder;
    source.unchosen = skills.unchosen;
    source.counts = skills.calibration;
    // An income file counts its rows, and a skill file counts its merged distinct skills.
    source.rows = source.fromIncomes ? skills.calibration.rows
                                     : static_cast<long>(skills.sample.skills.size());
    source.smoothed = skills.smoothing == SkillSmoothing::Kernel;
    source.bandwidthGiven = skills.bandwidth > 0.0;
    source.bandwidth = run.skills.bandwidth;
    source.tailFrom = skills.tailFrom;
    source.tailIndex = run.skills.tailIndex;
    source.tailIndexError = run.skills.tailIndexError;
    // Kink shares are only measured for samples calibrated from incomes.
    if (source.fromIncomes) {
      source.kinks = kinkShares(run);
      for (std::string& warning : kinkWarnings(source.kinks)) {
        summary.warnings.push_back(std::move(warning));
      }
    }
    summary.skillsSource = source;
  }
  if (optimum != nullptr) {
    addOptimum(run, *optimum, figures, summary);
    // The hours-cap warning is looked for only when the optimum was solved, not when its check
    // failed.
    if (optimum->secondBest.status == OptimumStatus::Solved) {
      if (std::string capped = typesAtMaxHours(run, optimum->secondBest); !capped.empty()) {
        summary.warnings.push_back(std::move(capped));
      }
    }
  }
  return summary;
}

}  // namespace optimal_tax
