#include "sweep/sweep_row.hpp"

#include <cmath>

#include "files/result_file.hpp"
#include "model/model.hpp"
#include "model/money_scale.hpp"
#include "model/preferences.hpp"
#include "model/schedule_measures.hpp"
#include "model/schedule_rates.hpp"
#include "optimum/optimum_result.hpp"
#include "optimum/schedule_figures.hpp"
#include "pipeline/model_run.hpp"
#include "protocol/answer_audit.hpp"
#include "refine/refine_schedule.hpp"
#include "schedule/schedule_in_force_figures.hpp"
#include "schedule/schedule_outcome.hpp"

namespace optimal_tax {

namespace {

// The marginal rate between type i and the next, where income rises.
std::optional<double> rateAbove(const Allocation& x, TypeIndex i) {
  if (i < 1 || i >= x.typeCount() || !(x.z[i + 1] - x.z[i] > 0.0)) {
    return std::nullopt;
  }
  return 1.0 - (x.c[i + 1] - x.c[i]) / (x.z[i + 1] - x.z[i]);
}

// Whether every figure of the run's part of the row is a finite number, as
// the CSV, the JSON and the chart need it.
bool finiteRow(const SweepRow& row) {
  bool finite = std::isfinite(row.flatRate) && std::isfinite(row.grant) &&
                std::isfinite(row.flatWelfare) && std::isfinite(row.refinedWelfare);
  for (const auto* rate : {&row.rate10, &row.rate50, &row.rate90}) {
    finite = finite && (!rate->has_value() || std::isfinite(**rate));
  }
  for (const auto& [income, rate] : row.schedule) {
    finite = finite && std::isfinite(income) && std::isfinite(rate);
  }
  return finite;
}

}  // namespace

namespace {

// The row in the units the economy is solved in.
SweepRow rowInModelUnits(double value, const Economy& economy, SweepValueAnswer answer,
                         bool refine) {
  Model model(economy);
  // The solver program refines only where the refinement applies.
  const bool refined = refine && refinementDoesNotApply(model).empty();
  if (!answer.completed) {
    return failedRow(value, answer.error);
  }
  const int types = economy.typeCount();
  if (!fitsEconomy(economy, answer.n, answer.start, answer.refined)) {
    return failedRow(value, "the solver's answer does not fit the economy");
  }
  model.useSkills(economy, answer.n);
  if (answer.optimumSolved) {
    auditOptimumAnswer(answer.optimum, model, answer.n, answer.start, answer.refined, answer.grant);
  }
  const ScheduleFigures figures = scheduleFigures(
      model, RunSchedules{answer.n, answer.start, answer.refined,
                          answer.optimumSolved ? &answer.optimum : nullptr, answer.grant});
  SweepRow row;
  row.value = value;
  row.completed = true;
  row.flatRate = answer.flatRate;
  row.grant = answer.grant;
  row.flatWelfare = figures.flatWelfare;
  row.refinedWelfare = figures.refinedWelfare;
  // Percentiles of the population: by mass where types weigh differently.
  const PerType& masses = model.masses;
  row.rate10 = rateAbove(answer.refined, typeAtPercentile(10, types, masses));
  row.rate50 = rateAbove(answer.refined, typeAtPercentile(50, types, masses));
  row.rate90 = rateAbove(answer.refined, typeAtPercentile(90, types, masses));
  row.passes = answer.passes;
  row.warnings = answer.warnings;
  for (const ResultRow& r : resultRows(answer.refined, economy.reportedPairs())) {
    row.schedule.emplace_back(r.income, r.rate);
  }
  if (!finiteRow(row)) {
    return failedRow(value,
                     "the computation gave a value that is not a finite number: the economy lies "
                     "beyond what double precision can compute");
  }
  row.refinementRun = refined;
  if (figures.flatParticipation) {
    row.flatNotWorking = figures.flatParticipation->notWorking;
  }
  if (figures.optimumParticipation) {
    row.optimumNotWorking = figures.optimumParticipation->notWorking;
    row.optimumTransfer = figures.optimumParticipation->transfer;
  }
  if (refined) {
    row.refinedEquivalent = figures.refinedEquivalent;
  }
  if (economy.schedule.given()) {
    const ScheduleOutcome outcome =
        evaluateSchedule(economy.schedule, answer.n, model, economy.requiredRevenue());
    if (!outcome.evaluated()) {
      return failedRow(value, "the schedule in force cannot be evaluated: " + outcome.failure);
    }
    if (answer.scheduleSolved) {
      auditScheduleAnswer(answer.schedule, model, answer.n, outcome.allocation, outcome.grant);
      const ScheduleInForceFigures scheduleFigures = scheduleInForceFigures(
          model, answer.n, economy.requiredRevenue(), outcome, &answer.schedule);
      if (scheduleFigures.reformSolved) {
        row.scheduleSurplus = scheduleFigures.surplusPerType;
      }
      row.scheduleEquivalentToOptimum = scheduleFigures.equivalentToOptimum;
    }
  }
  if (!answer.optimumSolved) {
    return row;
  }
  row.optimumSolved = figures.optimumSolved;
  if (row.optimumSolved) {
    auto marginalAt = [&](const char* percentile) {
      const QuotedRate* rate = quotedRate(figures.optimumRates, percentile);
      return rate != nullptr ? rate->marginal : std::nullopt;
    };
    row.optimumRate10 = marginalAt("p10");
    row.optimumRate50 = marginalAt("p50");
    row.optimumRate90 = marginalAt("p90");
    row.optimumRate99 = marginalAt("p99");
    const Allocation& o = answer.optimum.secondBest.allocation;
    for (TypeIndex i = 1; i <= types; ++i) {
      const std::optional<double> wedge =
          marginalWedge(o.c[i], o.z[i], answer.n[i], *model.preferences);
      if (wedge && std::isfinite(*wedge) && std::isfinite(o.z[i])) {
        row.optimumSchedule.emplace_back(o.z[i], *wedge);
      }
    }
    row.optimumEquivalent = figures.optimumEquivalent;
    row.optimumWelfare = figures.optimumWelfare;
    row.shareOfGainReached = figures.shareOfGainReached;
  } else {
    row.warnings.push_back("optimum not found: " + answer.optimum.secondBest.solverMessage);
  }
  row.firstBestSolved = figures.firstBestSolved;
  if (row.firstBestSolved) {
    row.firstBestWelfare = figures.firstBestWelfare;
    row.firstBestEquivalent = figures.firstBestEquivalent;
  }
  return row;
}

}  // namespace

SweepRow failedRow(double value, const std::string& why) {
  SweepRow row;
  row.value = value;
  row.error = why;
  return row;
}

SweepRow sweepRowOf(double value, const Economy& given, SweepValueAnswer answer, bool refine) {
  // The solver program computed in the economy's own units of money
  // (model/money_scale.hpp); the row shows them as given.
  const double scale = moneyScaleOf(given);
  SweepRow row = rowInModelUnits(value, inModelUnits(given, scale), std::move(answer), refine);
  if (scale != 1.0) {
    row.grant *= scale;
    for (auto& [income, rate] : row.schedule) {
      income *= scale;
    }
    for (auto& [income, rate] : row.optimumSchedule) {
      income *= scale;
    }
    for (auto* amount : {&row.scheduleSurplus, &row.optimumTransfer}) {
      if (*amount) {
        **amount *= scale;
      }
    }
  }
  return row;
}

}  // namespace optimal_tax
