/*
 * Turns a run's records from the units it computed in back to the units the economy was given in,
 * by multiplying money by the scale S and dividing budget multipliers by it. The scale overloads
 * change per-type vectors, allocations and optimum results in place. The public functions each
 * copy a record and scale the copy. ShownRecords keeps references to the originals and makes
 * scaled copies only when S is not 1, so its accessors serve either case.
 */
#include "report/given_units.hpp"

#include "model/money_scale.hpp"

namespace optimal_tax {

namespace {

void scale(PerType& values, double factor) {
  for (double& v : values) {
    v *= factor;
  }
}

void scale(Allocation& x, double factor) {
  scale(x.c, factor);
  scale(x.z, factor);
}

void scale(OptimumResult& result, double factor) {
  scale(result.allocation, factor);
  result.transfer *= factor;
  // The multiplier is welfare per unit of money, so a larger money unit divides it: with S = 4, a
  // multiplier of 0.8 becomes 0.2.
  result.budgetMultiplier /= factor;
}

}  // namespace

ModelRun runInGivenUnits(const ModelRun& run) {
  ModelRun shown(run);
  const double s = run.moneyScale;
  shown.economy = run.given;
  shown.moneyScale = 1.0;
  scale(shown.n, s);
  scale(shown.start, s);
  scale(shown.allocation, s);
  shown.flatTax.grant *= s;
  // The model is rebuilt from the given economy and then handed the rescaled skills, so that
  // rates, hours and utility computed from the bundles read them in the given units.
  shown.model = Model(run.given);
  shown.model.useSkills(run.given, shown.n);
  return shown;
}

OptimumReport optimumInGivenUnits(const OptimumReport& optimum, double s) {
  OptimumReport shown = optimum;
  scale(shown.secondBest, s);
  scale(shown.firstBest.allocation, s);
  scale(shown.firstBest.idleConsumption, s);
  return shown;
}

EvaluatedSchedule scheduleInGivenUnits(const EvaluatedSchedule& e, double s) {
  EvaluatedSchedule shown = e;
  // Dividing by 1/S multiplies by S: exact for a power of two.
  shown.options = scheduleInModelUnits(e.options, 1.0 / s);
  ScheduleOutcome& outcome = shown.outcome;
  outcome.grant *= s;
  outcome.grantAdded *= s;
  scale(outcome.allocation, s);
  for (double& kink : outcome.kinks) {
    kink *= s;
  }
  scale(shown.report.optimum, s);
  scale(shown.report.reform.allocation, s);
  shown.report.reform.revenue *= s;
  shown.report.reform.scheduleRevenue *= s;
  ScheduleInForceFigures& f = shown.figures;
  f.revenuePerType *= s;
  f.requirementGapPerType *= s;
  f.surplusPerType *= s;
  return shown;
}

void summaryInGivenUnits(ScheduleSummary& summary, const ModelRun& run) {
  const double s = run.moneyScale;
  summary.economy = run.given;
  // With S = 1 only the economy is replaced; every money figure is already in the given units.
  if (s == 1.0) {
    return;
  }
  summary.flatGrant *= s;
  summary.requiredRevenue *= s;
  summary.revenueBefore *= s;
  summary.revenueAfter *= s;
  summary.budgetMultiplier /= s;
  // Both participation records are optional; a transfer is scaled only where the record is
  // present.
  for (auto* figures : {&summary.flatParticipation, &summary.optimumParticipation}) {
    if (*figures) {
      (*figures)->transfer *= s;
    }
  }
  for (EvaluatedSchedule& e : summary.schedules) {
    e = scheduleInGivenUnits(e, s);
  }
  for (BestScheduleReport& b : summary.best) {
    b = bestScheduleInGivenUnits(b, s);
  }
}

ShownRecords::ShownRecords(const ModelRun& run, const OptimumReport* optimum,
                           const std::vector<EvaluatedSchedule>& schedules)
    : run_(run), optimum_(optimum), schedules_(schedules) {
  const double s = run.moneyScale;
  if (s == 1.0) {
    return;
  }
  // copy_ is set only here, and the accessors test copy_ for both the run and the schedules, so
  // with a scale of 1 they read the originals.
  copy_ = std::make_unique<ModelRun>(runInGivenUnits(run));
  if (optimum != nullptr) {
    optimumCopy_ = optimumInGivenUnits(*optimum, s);
  }
  for (const EvaluatedSchedule& e : schedules) {
    schedulesCopy_.push_back(scheduleInGivenUnits(e, s));
  }
}

}  // namespace optimal_tax
