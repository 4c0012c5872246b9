// The figures of a report: the best flat tax, the optimum solved directly
// with its rates type by type, the first-best bound, and the refinement (the
// local search) beside them; welfare also as consumption equivalents over
// the flat tax, and the checks every schedule must pass.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/schedule_measures.hpp"
#include "optimum/optimum_result.hpp"
#include "optimum/schedule_figures.hpp"
#include "pipeline/model_run.hpp"
#include "report/best_schedules.hpp"
#include "report/bootstrap_bands.hpp"
#include "report/grid_limit.hpp"
#include "schedule/schedule_in_force_figures.hpp"

namespace optimal_tax {

// Where a sample's skills came from and how they were shaped: rows read,
// how the incomes were calibrated (for an income file), the kernel's
// bandwidth in log skill (0: raw) and the fitted tail (index 0: none).
// A kink of the schedule incomes were earned under, where the calibration
// placed rows: the share of the population the model bunches there (its
// types' choices under that schedule, as given) beside the share of the
// sample within kink_window of it. Smoothing spreads the kink's skills
// over their band, and can put more there than the data do.
struct KinkShares {
  double income = 0.0;  // in the units the economy was given in
  double modelShare = 0.0;
  double dataShare = 0.0;
};

// The file beside the outputs that lists the rows of an income sample that
// no skill chooses, as skills.unchosen left them out or moved them.
inline constexpr const char* kUnchosenFileName = "unchosen-incomes.csv";

struct SkillsSource {
  bool fromIncomes = false;
  UnchosenIncomes unchosen = UnchosenIncomes::Refuse;
  std::string file;
  std::string calibratedUnder;
  long rows = 0;  // rows of an income file; distinct skills of a skill file
  CalibrationCounts counts;
  bool smoothed = false;
  bool bandwidthGiven = false;
  double bandwidth = 0.0;
  double tailFrom = 0.0;
  double tailIndex = 0.0;
  double tailIndexError = 0.0;
  std::vector<KinkShares> kinks;
};

struct ScheduleSummary {
  Economy economy;
  // What the government maximises, in words: "sum of utilities", ...
  std::string welfareLabel;
  int typeCount = 0;
  double flatRate = 0.0;
  double flatGrant = 0.0;
  double flatWelfare = 0.0;
  double refinedWelfare = 0.0;
  double welfareGain = 0.0;
  bool refinementRun = true;     // false with --no-refinement, or where it does not apply
  std::string refinementNotRun;  // why not: "--no-refinement" or the economy's reason
  int passes = 0;
  double finalStep = 0.0;
  bool refinementConverged = true;
  double requiredRevenue = 0.0;
  double revenueBefore = 0.0;
  double revenueAfter = 0.0;
  // Net revenue over pre-tax income, sum m (z - c) / sum m z; none where
  // nobody earns.
  std::optional<double> flatRevenueShare;
  std::optional<double> refinedRevenueShare;
  std::optional<double> optimumRevenueShare;
  OutOfWork flatOutOfWork;
  OutOfWork optimumOutOfWork;
  double neighbourViolation = 0.0;  // largest over pairs (i, i +/- 1)
  double anyViolation = 0.0;        // largest over all pairs i != j
  bool incomeRises = false;         // z_i < z_{i+1} for every i
  int resultRows = 0;               // rows of the result file
  int reportedPairs = 0;            // pairs the result file considers
  std::vector<std::string> warnings;
  std::optional<SkillsSource> skillsSource;  // skills from a sample only
  // The refined schedule's welfare as a consumption equivalent over the flat tax.
  std::optional<double> refinedEquivalent;

  // The optimum of the same problem and the first-best bound, when solved.
  bool optimumSolved = false;  // asked for (not --no-optimum)
  OptimumStatus optimumStatus = OptimumStatus::SolverFailed;
  std::string optimumSolverStatus;
  std::string optimumStart;
  bool optimumGlobal = false;  // certified: no schedule does better
  double optimumWelfare = 0.0;
  double shareOfGainReached = 0.0;
  double optimumViolation = 0.0;
  double budgetMultiplier = 0.0;
  std::vector<std::pair<TypeIndex, TypeIndex>> bunchedGroups;
  std::vector<QuotedRate> optimumRates;
  std::optional<double> optimumEquivalent;
  bool firstBestSolved = false;
  std::string firstBestSolverStatus;
  double firstBestWelfare = 0.0;
  std::optional<double> firstBestEquivalent;
  // With participation: the flat tax's and the optimum's transfer, shares
  // and participation tax rates, and the share the first-best keeps out of
  // work.
  std::optional<ParticipationFigures> flatParticipation;
  std::optional<ParticipationFigures> optimumParticipation;
  std::optional<double> firstBestNotWorking;

  // The schedules in force given beside the economy, in the order given.
  std::vector<EvaluatedSchedule> schedules;
  // The best schedules of the simple forms asked for, in the order asked.
  std::vector<BestScheduleReport> best;
  // The headline figures at N, 2N and 4N types and their limits (--limit).
  std::optional<GridLimit> limit;
  // The headline figures' bands across replicates of the sample (--bootstrap).
  std::optional<BootstrapBands> bootstrap;
  Model model;  // the run's: masses and preferences for the schedules' figures
};

// The summary of a completed run, with the optimum when it was solved.
ScheduleSummary summarize(const ModelRun& run, const OptimumReport* optimum = nullptr);

// The schedules in force of the run into the summary, with what the user
// should know of their figures: a reform's surplus a third or more of which
// the top type alone makes up.
void attachSchedules(ScheduleSummary& summary, std::vector<EvaluatedSchedule> schedules);

// The best schedules of simple forms into the summary, with their warnings.
void attachBestSchedules(ScheduleSummary& summary, std::vector<BestScheduleReport> best);

// The limits of the figures as the types grow into the summary, with the
// warnings of those that do not settle.
void attachGridLimit(ScheduleSummary& summary, GridLimit limit);

// The bands across replicates of the sample into the summary, with a
// warning naming the replicates that failed.
void attachBootstrap(ScheduleSummary& summary, BootstrapBands bands);

// Net revenue as a share of pre-tax income of an allocation of the run;
// with participation, of its working bundles and transfer, each type's
// taxes and income counted for the share that works and the transfer for
// the rest.
std::optional<double> revenueShareOfIncome(const ModelRun& run, const Allocation& allocation,
                                           double transfer = 0.0);

}  // namespace optimal_tax
