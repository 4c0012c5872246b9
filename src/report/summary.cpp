#include "report/summary.hpp"

#include "model/consumption_equivalent.hpp"
#include "model/preferences.hpp"
#include "model/schedule_measures.hpp"
#include "model/schedule_rates.hpp"
#include "model/type_masses.hpp"
#include "output/result_file.hpp"

namespace optimal_tax {

namespace {

// Whether each type of a schedule works (model/schedule_rates.hpp), 1..N.
std::vector<bool> workingTypes(const Allocation& x, const SkillTable& n) {
  std::vector<bool> works(static_cast<std::size_t>(x.typeCount()) + 1, true);
  for (TypeIndex i = 1; i <= x.typeCount(); ++i) {
    works[static_cast<std::size_t>(i)] = !worksNothing(x.z[i], n[i]);
  }
  return works;
}

// The optimum's types that work. A solver reaches the corner z = 0 only to
// its tolerance: over the types it keeps out of work hours creep up from
// nothing to some 1e-5, past the millionth that counts as none. A type it
// bunches at one income with a type that does not work earns that income:
// nothing.
std::vector<bool> workingTypes(const OptimumResult& optimum, const SkillTable& n) {
  std::vector<bool> works = workingTypes(optimum.allocation, n);
  for (const auto& [first, last] : optimum.bunchedGroups) {
    bool groupWorks = true;
    for (TypeIndex i = first; i <= last; ++i) {
      groupWorks = groupWorks && works[static_cast<std::size_t>(i)];
    }
    for (TypeIndex i = first; i <= last; ++i) {
      works[static_cast<std::size_t>(i)] = groupWorks;
    }
  }
  return works;
}

std::vector<QuotedRate> quotedRates(const Allocation& x, const ModelRun& run,
                                    const std::vector<bool>& works) {
  const SkillTable& n = run.n;
  const Preferences& preferences = *run.model.preferences;
  std::vector<QuotedRate> rates;
  for (const QuotedType& quoted : quotedTypes(x.typeCount(), run.model.masses)) {
    const TypeIndex i = quoted.type;
    if (!works[static_cast<std::size_t>(i)]) {
      rates.push_back({quoted.name, i, std::nullopt, std::nullopt, false});
      continue;
    }
    rates.push_back({quoted.name, i, marginalWedge(x.c[i], x.z[i], n[i], preferences),
                     averageRate(x.c[i], x.z[i], n[i]), true});
  }
  return rates;
}

OutOfWork outOfWork(const ModelRun& run, const std::vector<bool>& works) {
  OutOfWork out;
  double mass = 0.0;
  const int types = static_cast<int>(works.size()) - 1;
  for (TypeIndex i = 1; i <= types; ++i) {
    if (works[static_cast<std::size_t>(i)]) {
      continue;
    }
    mass += weightOf(run.model.masses, i);
    if (!out.types.empty() && out.types.back().second == i - 1) {
      out.types.back().second = i;
    } else {
      out.types.emplace_back(i, i);
    }
  }
  out.populationShare = mass / types;
  return out;
}

void addOptimum(const ModelRun& run, const OptimumReport& optimum, ScheduleSummary& summary) {
  const OptimumResult& second = optimum.secondBest;
  summary.optimumSolved = true;
  summary.optimumStatus = second.status;
  summary.optimumSolverStatus = second.solverMessage;
  if (second.status == OptimumStatus::CheckFailed) {
    summary.optimumSolverStatus += ", but the answer failed the check";
  }
  summary.optimumStart = second.start;
  summary.optimumGlobal = second.global;
  if (second.status == OptimumStatus::Solved) {
    summary.optimumWelfare = second.welfare;
    const double attainable = second.welfare - summary.flatWelfare;
    summary.shareOfGainReached = attainable > 0.0 ? summary.welfareGain / attainable : 1.0;
    summary.optimumViolation = second.check.largestViolation;
    summary.budgetMultiplier = second.budgetMultiplier;
    summary.bunchedGroups = second.bunchedGroups;
    const std::vector<bool> works = workingTypes(second, run.n);
    summary.optimumRates = quotedRates(second.allocation, run, works);
    summary.optimumEquivalent = consumptionEquivalentOver(run, second.welfare);
    summary.optimumRevenueShare = revenueShareOfIncome(run, second.allocation);
    summary.optimumOutOfWork = outOfWork(run, works);
  }
  summary.firstBestSolved = optimum.firstBest.solved;
  summary.firstBestSolverStatus = optimum.firstBest.solverMessage;
  summary.firstBestWelfare = optimum.firstBest.welfare;
  if (optimum.firstBest.solved) {
    summary.firstBestEquivalent = consumptionEquivalentOver(run, optimum.firstBest.welfare);
  }
}

}  // namespace

std::optional<double> revenueShareOfIncome(const ModelRun& run, const Allocation& allocation) {
  const double income = totalIncome(allocation, run.model.masses);
  if (!(income > 0.0)) {
    return std::nullopt;
  }
  return totalRevenue(allocation, run.model.masses) / income;
}

std::optional<double> consumptionEquivalentOver(const ModelRun& run, double welfare) {
  return consumptionEquivalentOf(welfare, run.start, run.n, run.model);
}

ScheduleSummary summarize(const ModelRun& run, const OptimumReport* optimum) {
  const Economy& economy = run.economy;
  const Preferences& preferences = *run.model.preferences;
  ScheduleSummary summary;
  summary.economy = economy;
  summary.typeCount = economy.typeCount();
  summary.flatRate = run.flatTax.rate;
  summary.flatGrant = run.flatTax.grant;
  summary.flatWelfare = totalWelfare(run.start, run.n, run.model);
  summary.refinedWelfare = totalWelfare(run.allocation, run.n, run.model);
  summary.welfareGain = summary.refinedWelfare - summary.flatWelfare;
  summary.refinedEquivalent = consumptionEquivalentOver(run, summary.refinedWelfare);
  summary.refinementRun = run.refine;
  if (!run.refine) {
    const std::string reason = refinementDoesNotApply(run.model);
    summary.refinementNotRun = reason.empty() ? "--no-refinement" : reason;
  }
  summary.passes = run.refinement.passes;
  summary.finalStep = run.refinement.step;
  summary.refinementConverged = run.refinement.status == RefineStatus::StepBelowMinimum;
  summary.requiredRevenue = economy.requiredRevenue();
  summary.revenueBefore = totalRevenue(run.start, run.model.masses);
  summary.revenueAfter = totalRevenue(run.allocation, run.model.masses);
  summary.flatRevenueShare = revenueShareOfIncome(run, run.start);
  summary.flatOutOfWork = outOfWork(run, workingTypes(run.start, run.n));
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
  if (optimum != nullptr) {
    addOptimum(run, *optimum, summary);
  }
  return summary;
}

}  // namespace optimal_tax
