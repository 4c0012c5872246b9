/*
 * Turns one swept value's answer from the solver program into a SweepRow. sweepRowOf first checks
 * the answer against the given economy, then rowInModelUnits fills the row in the solved units:
 * flat tax, refined schedule with its percentile rates, figures for a schedule in force, the best
 * simple forms, and the optimum's wedges and first best where they were solved. Finally the money
 * amounts are rescaled to the economy's own units. A failed check or a figure that is not finite
 * gives a failedRow, which carries only the value and the printable reason.
 */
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
#include "sweep/checked_answer.hpp"

namespace optimal_tax {

namespace {

// Whether every figure of the run's part of the row is a finite number, as
// the CSV, the JSON and the chart need it.
bool finiteRow(const SweepRow& row) {
  // Called before the optimum's and first best's figures are filled, so it covers only the flat
  // tax, the welfare figures, the refined schedule and its percentile rates.
  bool finite = std::isfinite(row.flatRate) && std::isfinite(row.grant) &&
                std::isfinite(row.flatWelfare) && std::isfinite(row.refinedWelfare);
  for (const auto* rate : {&row.rate10, &row.rate50, &row.rate90}) {
    // An absent percentile rate passes; only a present one must be finite.
    finite = finite && (!rate->has_value() || std::isfinite(**rate));
  }
  for (const auto& [income, rate] : row.schedule) {
    finite = finite && std::isfinite(income) && std::isfinite(rate);
  }
  return finite;
}

}  // namespace

namespace {

// The best schedule of each form, against the row's flat tax and optimum.
std::vector<SweepRow::BestForm> bestForms(const Economy& economy, const Model& model,
                                          const SweepValueAnswer& answer,
                                          const ScheduleOutcome* inForce,
                                          const ScheduleFigures& figures,
                                          const std::vector<SimpleForm>& forms) {
  // The search starts from the answer's types, starting allocation and flat rate; a schedule in
  // force is given as the single schedule to compare against.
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
    // A form for which no schedule was found is still listed, with found false and no welfare or
    // gain.
    b.found = found.status != BestScheduleStatus::NoSchedule;
    if (b.found) {
      b.welfare = found.welfare;
      // The share of the optimum's gain can only be computed when the optimum was solved;
      // otherwise no optimum welfare is passed.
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

// The row in the units the economy is solved in, of its checked answer.
SweepRow rowInModelUnits(double value, const CheckedAnswer& checked, bool refine,
                         const std::vector<SimpleForm>& best) {
  const Economy& economy = checked.economy;
  const Model& model = checked.model;
  const SweepValueAnswer& answer = checked.answer;
  // The solver program refines only where the refinement applies.
  const bool refined = refine && refinementDoesNotApply(model).empty();
  const int types = economy.typeCount();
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
  // The whole row is replaced, so a non-finite figure never reaches the CSV, JSON or chart;
  // nothing after this point is computed for that value.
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
  // An equivalent is reported only for a refinement that actually ran, not just because one was
  // asked for.
  if (refined) {
    row.refinedEquivalent = figures.refinedEquivalent;
  }
  if (checked.inForce) {
    const ScheduleOutcome& outcome = *checked.inForce;
    // The surplus needs the harmless reform to be solved, but the equivalent against the optimum
    // is taken whenever the schedule was solved.
    if (answer.scheduleSolved) {
      const ScheduleInForceFigures scheduleFigures = scheduleInForceFigures(
          model, answer.n, economy.requiredRevenue(), outcome, &answer.schedule);
      if (scheduleFigures.reformSolved) {
        row.scheduleSurplus = scheduleFigures.surplusPerType;
      }
      row.scheduleEquivalentToOptimum = scheduleFigures.equivalentToOptimum;
    }
  }
  row.best = bestForms(economy, model, answer, checked.inForce ? &*checked.inForce : nullptr,
                       figures, best);
  // Without an optimum the row also leaves out the first best, and optimumSolved keeps its
  // default.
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
    // Types run from 1 to the type count inclusive. A type whose wedge is missing or not finite,
    // or whose income is not finite, is skipped, so optimumSchedule can have fewer points than
    // there are types.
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
    // The answer claimed an optimum but the figures could not use it, so the row says why instead
    // of giving its rates.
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

// Only value and error are set; every other field keeps the value a default-constructed SweepRow
// has, so the row counts as not completed wherever completed defaults to false.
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
  std::string why;
  const std::optional<CheckedAnswer> checked = checkedAnswer(given, std::move(answer), why);
  if (!checked) {
    return failedRow(value, why);
  }
  // Only money amounts are rescaled: the grant, the incomes of both schedules, the surplus and the
  // transfer. Rates, welfare and consumption equivalents stay as they are. For example, with a
  // scale of 1000, an income of 2.5 becomes 2500 and its rate of 0.3 is unchanged.
  const double scale = checked->moneyScale;
  SweepRow row = rowInModelUnits(value, *checked, refine, best);
  if (scale != 1.0) {
    row.grant *= scale;
    for (auto& [income, rate] : row.schedule) {
      income *= scale;
    }
    for (auto& [income, rate] : row.optimumSchedule) {
      income *= scale;
    }
    // Both amounts are optional and are scaled only when present.
    for (auto* amount : {&row.scheduleSurplus, &row.optimumTransfer}) {
      if (*amount) {
        **amount *= scale;
      }
    }
  }
  return row;
}

}  // namespace optimal_tax
