#include "protocol/answer_audit.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "files/message_text.hpp"
#include "model/participation_measures.hpp"
#include "model/preferences.hpp"
#include "model/schedule_measures.hpp"
#include "optimum/schedule_check.hpp"

namespace optimal_tax {

namespace {

// Welfare that two computations of the same allocation may differ by.
constexpr double kWelfareAgreement = 1e-9;

// Why an allocation does not fit N types, or "".
std::string allocationProblem(const Allocation& x, int types) {
  if (x.c.size() != static_cast<std::size_t>(types) + 1 || x.z.size() != x.c.size()) {
    return "an allocation of " + std::to_string(static_cast<long>(x.c.size()) - 1) +
           " types for an economy of " + std::to_string(types);
  }
  for (TypeIndex i = 1; i <= types; ++i) {
    const bool rateFinite = i == types || !(x.z[i + 1] - x.z[i] > 0.0) ||
                            std::isfinite((x.c[i + 1] - x.c[i]) / (x.z[i + 1] - x.z[i]));
    if (!std::isfinite(x.c[i]) || !std::isfinite(x.z[i]) || !rateFinite) {
      return "a figure of type " + std::to_string(i) + " that is not a finite number";
    }
  }
  return "";
}

std::string groupsProblem(const std::vector<std::pair<TypeIndex, TypeIndex>>& groups, int types) {
  TypeIndex previous = 0;
  for (const auto& [first, last] : groups) {
    if (!(first > previous && first < last && last <= types)) {
      return "a bunched group of types " + std::to_string(first) + " to " + std::to_string(last) +
             ", outside 1.." + std::to_string(types) + " or not rising";
    }
    previous = last;
  }
  return "";
}

// Whether a figure claimed is the one computed: both finite numbers (a
// recomputed -inf or NaN never agrees with anything) within rounding.
bool agrees(double claimed, double computed) {
  return std::isfinite(claimed) && std::isfinite(computed) &&
         std::fabs(claimed - computed) <= kWelfareAgreement * (1.0 + std::fabs(computed));
}

void failSecondBest(OptimumResult& second, const std::string& why) {
  second = OptimumResult{};
  second.status = OptimumStatus::SolverFailed;
  second.solverStatus = SolverStatus::SolverProgramFailed;
  second.solverMessage = "the solver's answer does not fit the economy: " + why;
}

// The problem an answer solves, as the report sees it: its own skills and
// model, and the revenue it must raise as the report itself computes it.
ScheduleProblem problemOf(const Model& model, const SkillTable& n, double revenue) {
  ScheduleProblem problem;
  problem.n = n;
  problem.model = model;
  problem.flatTaxRevenue = revenue;
  return problem;
}

// Why a second-best answer cannot be believed, or "": every check an
// optimum must pass, run here on the allocation the report holds.
std::string secondBestProblem(OptimumResult& second, const ScheduleProblem& problem) {
  const int types = problem.typeCount();
  std::string why = groupsProblem(second.bunchedGroups, types);
  if (!why.empty() || second.status == OptimumStatus::SolverFailed) {
    return why;
  }
  why = allocationProblem(second.allocation, types);
  if (!why.empty()) {
    return why;
  }
  if (!std::isfinite(second.budgetMultiplier) || !std::isfinite(second.welfare)) {
    return "a welfare or multiplier that is not a finite number";
  }
  if (problem.model.participation && !(second.transfer > 0.0)) {
    return "a transfer to those who do not work that is not a positive number";
  }
  // The check the solver program says it ran, run again: its figures are
  // the ones the report shows.
  const bool claimedPassed = second.status == OptimumStatus::Solved;
  second.check = checkAllocation(problem, second.allocation, second.transfer);
  second.bunchedGroups = bunchedGroups(second.allocation);
  if (claimedPassed && !second.check.passed) {
    return checkFailure(second.check, problem);
  }
  if (!agrees(second.welfare,
              welfareOf(second.allocation, second.transfer, problem.n, problem.model))) {
    return "a welfare that is not its allocation's";
  }
  if (second.budgetMultiplier < -kMultiplierSignTolerance) {
    // More revenue left to the workers never lowers the best welfare.
    return "a budget multiplier below zero";
  }
  return "";
}

void auditSecondBest(OptimumResult& second, const ScheduleProblem& problem, double startWelfare) {
  if (const std::string why = secondBestProblem(second, problem); !why.empty()) {
    failSecondBest(second, why);
    return;
  }
  const double slack = kWelfareAgreement * (1.0 + std::fabs(startWelfare));
  if (second.status == OptimumStatus::Solved && second.welfare < startWelfare - slack) {
    second.status = OptimumStatus::CheckFailed;
    second.global = false;
    second.solverMessage += ", but worse than the schedule it started from";
  }
  if (second.status != OptimumStatus::Solved) {
    second.global = false;
  }
}

// With participation, a first-best's thresholds and non-workers'
// consumption: one finite figure per type, or "".
std::string thresholdsProblem(const FirstBestResult& first, const SkillTable& n) {
  if (first.thresholds.size() != n.size() || first.idleConsumption.size() != n.size()) {
    return "thresholds or non-workers' consumption for another number of types";
  }
  for (std::size_t i = 1; i < n.size(); ++i) {
    if (!std::isfinite(first.thresholds[i]) || !(first.idleConsumption[i] > 0.0) ||
        !std::isfinite(first.idleConsumption[i])) {
      return "a threshold or non-workers' consumption of type " + std::to_string(i) +
             " that is not a finite number";
    }
  }
  return "";
}

double firstBestWelfare(const FirstBestResult& first, const Model& model, const SkillTable& n) {
  return model.participation
             ? thresholdWelfare(first.allocation, first.idleConsumption, first.thresholds, n, model)
             : totalWelfare(first.allocation, n, model);
}

// The first-best's revenue, and the sum of its flows in absolute value (the
// scale its budget is balanced to).
double firstBestRevenue(const FirstBestResult& first, const Model& model) {
  return model.participation
             ? thresholdRevenue(first.allocation, first.idleConsumption, first.thresholds, model)
             : totalRevenue(first.allocation, model.masses);
}

double flowsOf(const Allocation& x, const Model& model) {
  double flows = 0.0;
  for (TypeIndex i = 1; i <= x.typeCount(); ++i) {
    flows += model.mass(i) * (std::fabs(x.z[i]) + std::fabs(x.c[i]));
  }
  return flows;
}

// Why the first-best cannot be believed, or "": its bundles within their
// bounds, its budget that of the problem, its welfare its allocation's.
std::string firstBestProblem(const FirstBestResult& first, const ScheduleProblem& problem) {
  const Model& model = problem.model;
  const SkillTable& n = problem.n;
  const int types = problem.typeCount();
  std::string why = allocationProblem(first.allocation, types);
  if (why.empty() && model.participation) {
    why = thresholdsProblem(first, n);
  }
  if (!why.empty()) {
    return why;
  }
  const Preferences& preferences = *model.preferences;
  for (TypeIndex i = 1; i <= types; ++i) {
    const Allocation& x = first.allocation;
    if (!(x.c[i] >= preferences.minConsumption && x.z[i] >= 0.0 &&
          x.z[i] <= preferences.maxHours * n[i])) {
      return "a bundle of type " + std::to_string(i) + " outside its bounds";
    }
  }
  const double gap = firstBestRevenue(first, model) - problem.flatTaxRevenue;
  if (!(std::fabs(gap) <= kBudgetTolerancePerType * (types + flowsOf(first.allocation, model)))) {
    return "a budget that misses the revenue required";
  }
  if (!agrees(first.welfare, firstBestWelfare(first, model, n))) {
    return "a welfare that is not a finite number or not its allocation's";
  }
  return "";
}

void auditFirstBest(FirstBestResult& first, const ScheduleProblem& problem,
                    const OptimumResult& second) {
  if (!first.solved) {
    return;
  }
  std::string why = firstBestProblem(first, problem);
  // Seeing skills can only help: a bound below a checked optimum bounds
  // nothing.
  if (why.empty() && second.status == OptimumStatus::Solved &&
      first.welfare < second.welfare - kWelfareAgreement * (1.0 + std::fabs(second.welfare))) {
    why = "a first-best below the optimum";
  }
  if (!why.empty()) {
    first.solved = false;
    first.solverMessage = "the solver's answer does not fit the economy: " + why;
  }
}

// Why a reform's answer does not fit, or "": its allocation and multipliers
// sized for N types and finite, and its revenue that of its allocation.
std::string reformProblem(const ReformResult& reform, const ScheduleProblem& problem) {
  const int types = problem.typeCount();
  std::string why = allocationProblem(reform.allocation, types);
  if (why.empty() && reform.floorMultipliers.size() != static_cast<std::size_t>(types) + 1) {
    why = "floors' multipliers for " + std::to_string(reform.floorMultipliers.size()) + " slots";
  }
  for (std::size_t i = 1; why.empty() && i < reform.floorMultipliers.size(); ++i) {
    if (!std::isfinite(reform.floorMultipliers[i])) {
      why = "a floor's multiplier that is not a finite number";
    }
  }
  if (why.empty() && !agrees(reform.revenue, revenueOf(reform.allocation, reform.transfer,
                                                       problem.n, problem.model))) {
    why = "a revenue that is not its allocation's";
  }
  return why;
}

void failReform(ReformResult& reform, const std::string& why) {
  reform = ReformResult{};
  reform.solverStatus = SolverStatus::SolverProgramFailed;
  reform.solverMessage = "the solver's answer does not fit the economy: " + why;
}

}  // namespace

void auditScheduleAnswer(ScheduleInForceReport& answer, const Model& model, const SkillTable& n,
                         const Allocation& schedule, double scheduleTransfer) {
  answer.failure = printable(answer.failure);
  if (!answer.evaluated) {
    return;
  }
  const ScheduleProblem problem =
      problemOf(model, n, revenueOf(schedule, scheduleTransfer, n, model));
  auditSecondBest(answer.optimum, problem, welfareOf(schedule, scheduleTransfer, n, model));
  answer.optimum.solverMessage = printable(answer.optimum.solverMessage);
  answer.optimum.start = printable(answer.optimum.start);
  ReformResult& reform = answer.reform;
  reform.solverMessage = printable(reform.solverMessage);
  if (reform.status == OptimumStatus::SolverFailed) {
    return;
  }
  if (const std::string why = reformProblem(reform, problem); !why.empty()) {
    failReform(reform, why);
    return;
  }
  // What the report can see for itself: the schedule's own revenue.
  if (!agrees(reform.scheduleRevenue, problem.flatTaxRevenue)) {
    reform.status = OptimumStatus::CheckFailed;
    reform.global = false;
    reform.solverMessage += ", but for another schedule's revenue";
    return;
  }
  // The reform's own check, run here: every type at least as well off as
  // under the schedule the report evaluated, every incentive constraint,
  // the bounds, the multipliers' signs and at least the schedule's revenue.
  // Its figures are the ones the report shows.
  const PerType floors = typeUtilities(schedule, scheduleTransfer, n, model);
  ReformResult checked = reform;
  const std::string failure = checkReform(problem, floors, checked);
  if (reform.status == OptimumStatus::Solved && !failure.empty()) {
    failReform(reform, failure);
    return;
  }
  reform = std::move(checked);
  reform.global = reform.global && reform.status == OptimumStatus::Solved;
}

void auditOptimumAnswer(OptimumReport& answer, const Model& model, const SkillTable& n,
                        const Allocation& start, const Allocation& refined, double flatTransfer) {
  const double startWelfare = std::max(welfareOf(start, flatTransfer, n, model),
                                       welfareOf(refined, flatTransfer, n, model));
  const ScheduleProblem problem = problemOf(model, n, revenueOf(start, flatTransfer, n, model));
  auditSecondBest(answer.secondBest, problem, startWelfare);
  auditFirstBest(answer.firstBest, problem, answer.secondBest);
  answer.secondBest.solverMessage = printable(answer.secondBest.solverMessage);
  answer.secondBest.start = printable(answer.secondBest.start);
  answer.firstBest.solverMessage = printable(answer.firstBest.solverMessage);
}

}  // namespace optimal_tax
