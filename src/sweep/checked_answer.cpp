#include "sweep/checked_answer.hpp"

#include <cmath>

#include "flat_tax/participation_flat_tax.hpp"
#include "flat_tax/starting_allocation.hpp"
#include "model/money_scale.hpp"
#include "model/participation_measures.hpp"
#include "model/schedule_measures.hpp"
#include "optimum/optimum_result.hpp"
#include "pipeline/model_run.hpp"
#include "protocol/answer_audit.hpp"
#include "skills/skill_levels.hpp"

namespace optimal_tax {

namespace {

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

std::optional<CheckedAnswer> checkedAnswer(const Economy& given, SweepValueAnswer answer,
                                           std::string& why) {
  if (!answer.completed) {
    why = answer.error;
    return std::nullopt;
  }
  // The solver program computed in the economy's own units of money
  // (model/money_scale.hpp).
  CheckedAnswer checked;
  checked.moneyScale = moneyScaleOf(given);
  checked.economy = inModelUnits(given, checked.moneyScale);
  const Economy& economy = checked.economy;
  checked.model = Model(economy);
  if (!fitsEconomy(economy, answer.n, answer.start, answer.refined)) {
    why = "the solver's answer does not fit the economy";
    return std::nullopt;
  }
  checked.model.useSkills(economy, answer.n);
  if (const std::string other = answerForAnotherEconomy(economy, checked.model, answer);
      !other.empty()) {
    why = "the solver's answer is not this economy's run: " + other;
    return std::nullopt;
  }
  if (answer.optimumSolved) {
    auditOptimumAnswer(answer.optimum, checked.model, answer.n, answer.start, answer.refined,
                       answer.grant);
  }
  if (economy.schedule.given()) {
    ScheduleOutcome outcome =
        evaluateSchedule(economy.schedule, answer.n, checked.model, economy.requiredRevenue());
    if (!outcome.evaluated()) {
      why = "the schedule in force cannot be evaluated: " + outcome.failure;
      return std::nullopt;
    }
    if (answer.scheduleSolved) {
      auditScheduleAnswer(answer.schedule, checked.model, answer.n, outcome.allocation,
                          outcome.grant);
    }
    checked.inForce = std::move(outcome);
  }
  checked.answer = std::move(answer);
  return checked;
}

}  // namespace optimal_tax
