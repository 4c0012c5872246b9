#include "sweep/sweep_row.hpp"

#include <cmath>

#include "files/message_text.hpp"
#include "files/result_file.hpp"
#include "flat_tax/participation_flat_tax.hpp"
#include "flat_tax/starting_allocation.hpp"
#include "model/model.hpp"
#include "model/money_scale.hpp"
#include "model/participation_measures.hpp"
#include "model/preferences.hpp"
#include "model/schedule_measures.hpp"
#include "model/schedule_rates.hpp"
#include "optimum/optimum_result.hpp"
#include "optimum/schedule_figures.hpp"
#include "pipeline/model_run.hpp"
#include "protocol/answer_audit.hpp"
#include "refine/refine_schedule.hpp"
#include "schedule/best_simple_schedule.hpp"
#include "schedule/schedule_in_force_figures.hpp"
#include "schedule/schedule_outcome.hpp"
#include "skills/skill_levels.hpp"

namespace optimal_tax {

namespace {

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

// Whether two tables hold the same figures, to rounding: the report's own
// and the solver program's computation of the same thing.
bool sameFigures(const PerType& mine, const PerType& theirs) {
  constexpr double kRounding = 1e-12;
  if (mine.size() != theirs.size()) {
    return false;
  }
  for (std::size_t i = 1; i < mine.size(); ++i) {
    if (!(std::fabs(mine[i] - theirs[i]) <= kRounding * (1.0 + std::fabs(mine[i])))) {
      return false;
    }
  }
  return true;
}

// Why the answer is not the run of this value's economy, or "": its skills
// are the ones the report computes for the economy, its flat-tax bundles
// every type's choice under the rate and grant it names, and its refined
// schedule keeps the flat tax's budget. So a row stands for the value it
// was asked for, whatever the solver program says.
std::string answerForAnotherEconomy(const Economy& economy, const Model& model,
                                    const SweepValueAnswer& answer) {
  SkillTable n = perType(economy.typeCount());
  CdfTable cdf;
  if (skillLevels(economy, n, cdf).status == SolveStatus::Failed || !sameFigures(n, answer.n)) {
    return "skills that are not the economy's";
  }
  Allocation start(economy.typeCount());
  if (model.participation) {
    workingBundlesUnderFlatTax(answer.n, answer.flatRate, answer.grant, model, start);
  } else {
    FlatTax tax;
    tax.rate = answer.flatRate;
    tax.grant = answer.grant;
    startingAllocation(answer.n, tax, *model.preferences, start);
  }
  if (!sameFigures(start.c, answer.start.c) || !sameFigures(start.z, answer.start.z)) {
    return "flat-tax bundles that are not the types' choices under its rate and grant";
  }
  const double flatRevenue = revenueOf(answer.start, answer.grant, answer.n, model);
  const double refinedRevenue = revenueOf(answer.refined, answer.grant, answer.n, model);
  if (!(std::fabs(refinedRevenue - flatRevenue) <= kBudgetTolerancePerType * economy.typeCount())) {
    return "a refined schedule that does not keep the flat tax's budget";
  }
  return "";
}

}  // namespace

namespace {

// The row in the units the economy is solved in.
// The best schedule of each form, against the row's flat tax and optimum.
std::vector<SweepRow::BestForm> bestForms(const Economy& economy, const Model& model,
                                          const SweepValueAnswer& answer,
                                          const ScheduleOutcome* inForce,
                                          const ScheduleFigures& figures,
                                          const std::vector<SimpleForm>& forms) {
  BestScheduleProblem problem =
      bestScheduleProblem(answer.n, model, economy, answer.start, answer.flatRate);
  if (inForce != nullptr) {
    problem.schedulesInForce = {economy.schedule};
    problem.outcomesInForce = {*inForce};
  }
  std::vector<SweepRow::BestForm> best;
  for (const BestSchedule& found : findBestSchedules(forms, problem)) {
    SweepRow::BestForm b;
    b.name = simpleFormFileStem(found.form);
    b.found = found.status != BestScheduleStatus::NoSchedule;
    if (b.found) {
      b.welfare = found.welfare;
      const GainOverFlat gain = gainOverFlat(
          found.welfare, answer.start, answer.grant, answer.n, model,
          figures.optimumSolved ? std::optional<double>(figures.optimumWelfare) : std::nullopt);
      b.gain = gain.gain;
      b.shareOfOptimumGain = gain.shareOfOptimumGain;
    }
    best.push_back(std::move(b));
  }
  return best;
}

SweepRow rowInModelUnits(double value, const Economy& economy, SweepValueAnswer answer, bool refine,
                         const std::vector<SimpleForm>& best) {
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
  if (const std::string why = answerForAnotherEconomy(economy, model, answer); !why.empty()) {
    return failedRow(value, "the solver's answer is not this value's run: " + why);
  }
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
  row.rate10 = rateToNextType(answer.refined, typeAtPercentile(10, types, masses));
  row.rate50 = rateToNextType(answer.refined, typeAtPercentile(50, types, masses));
  row.rate90 = rateToNextType(answer.refined, typeAtPercentile(90, types, masses));
  row.passes = answer.passes;
  // The solver program's words, fit for a terminal, a CSV field and JSON.
  for (const std::string& warning : answer.warnings) {
    row.warnings.push_back(printable(warning));
  }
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
  ScheduleOutcome inForce;
  if (economy.schedule.given()) {
    inForce = evaluateSchedule(economy.schedule, answer.n, model, economy.requiredRevenue());
    const ScheduleOutcome& outcome = inForce;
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
  row.best = bestForms(economy, model, answer, economy.schedule.given() ? &inForce : nullptr,
                       figures, best);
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
  // Often the solver program's own words.
  row.error = printable(why);
  return row;
}

SweepRow sweepRowOf(double value, const Economy& given, SweepValueAnswer answer, bool refine,
                    const std::vector<SimpleForm>& best) {
  // The solver program computed in the economy's own units of money
  // (model/money_scale.hpp); the row shows them as given.
  const double scale = moneyScaleOf(given);
  SweepRow row =
      rowInModelUnits(value, inModelUnits(given, scale), std::move(answer), refine, best);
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
