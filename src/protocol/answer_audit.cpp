#include "protocol/answer_audit.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "files/message_text.hpp"
#include "model/participation_measures.hpp"
#include "model/schedule_measures.hpp"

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

bool agrees(double claimed, double computed) {
  return std::fabs(claimed - computed) <= kWelfareAgreement * (1.0 + std::fabs(computed));
}

void failSecondBest(OptimumResult& second, const std::string& why) {
  second = OptimumResult{};
  second.status = OptimumStatus::SolverFailed;
  second.solverStatus = SolverStatus::SolverProgramFailed;
  second.solverMessage = "the solver's answer does not fit the economy: " + why;
}

void auditSecondBest(OptimumResult& second, const Model& model, const SkillTable& n,
                     double startWelfare) {
  const int types = static_cast<int>(n.size()) - 1;
  const bool hasAnswer = second.status != OptimumStatus::SolverFailed;
  std::string why = groupsProblem(second.bunchedGroups, types);
  if (why.empty() && hasAnswer) {
    why = allocationProblem(second.allocation, types);
  }
  if (why.empty() && hasAnswer &&
      (!std::isfinite(second.budgetMultiplier) || !std::isfinite(second.welfare))) {
    why = "a welfare or multiplier that is not a finite number";
  }
  if (why.empty() && hasAnswer && model.participation && !(second.transfer > 0.0)) {
    why = "a transfer to those who do not work that is not a positive number";
  }
  if (why.empty() && hasAnswer &&
      !agrees(second.welfare, welfareOf(second.allocation, second.transfer, n, model))) {
    why = "a welfare that is not its allocation's";
  }
  if (!why.empty()) {
    failSecondBest(second, why);
    return;
  }
  const double slack = kWelfareAgreement * (1.0 + std::fabs(startWelfare));
  if (second.status == OptimumStatus::Solved && second.welfare < startWelfare - slack) {
    second.status = OptimumStatus::CheckFailed;
    second.global = false;
    second.solverMessage += ", but worse than the schedule it started from";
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

void auditFirstBest(FirstBestResult& first, const Model& model, const SkillTable& n) {
  if (!first.solved) {
    return;
  }
  std::string why = allocationProblem(first.allocation, static_cast<int>(n.size()) - 1);
  if (why.empty() && model.participation) {
    why = thresholdsProblem(first, n);
  }
  if (why.empty() && (!std::isfinite(first.welfare) ||
                      !agrees(first.welfare, firstBestWelfare(first, model, n)))) {
    why = "a welfare that is not a finite number or not its allocation's";
  }
  if (!why.empty()) {
    first.solved = false;
    first.solverMessage = "the solver's answer does not fit the economy: " + why;
  }
}

// Why a reform's answer does not fit, or "": its allocation and multipliers
// sized for N types and finite, and its revenue that of its allocation.
// Net revenue of bundles and a transfer: with participation, counted with
// the shares working.
double revenueOf(const Allocation& x, double transfer, const SkillTable& n, const Model& model) {
  return model.participation ? participationRevenue(x, transfer, n, model)
                             : totalRevenue(x, model.masses);
}

std::string reformProblem(const ReformResult& reform, const Model& model, const SkillTable& n,
                          int types) {
  if (reform.status == OptimumStatus::SolverFailed) {
    return "";
  }
  std::string why = allocationProblem(reform.allocation, types);
  if (why.empty() && reform.floorMultipliers.size() != static_cast<std::size_t>(types) + 1) {
    why = "floors' multipliers for " + std::to_string(reform.floorMultipliers.size()) + " slots";
  }
  for (std::size_t i = 1; why.empty() && i < reform.floorMultipliers.size(); ++i) {
    if (!std::isfinite(reform.floorMultipliers[i])) {
      why = "a floor's multiplier that is not a finite number";
    }
  }
  if (why.empty() &&
      !agrees(reform.revenue, revenueOf(reform.allocation, reform.transfer, n, model))) {
    why = "a revenue that is not its allocation's";
  }
  return why;
}

}  // namespace

void auditScheduleAnswer(ScheduleInForceReport& answer, const Model& model, const SkillTable& n,
                         const Allocation& schedule, double scheduleTransfer) {
  const int types = static_cast<int>(n.size()) - 1;
  answer.failure = printable(answer.failure);
  if (!answer.evaluated) {
    return;
  }
  auditSecondBest(answer.optimum, model, n, welfareOf(schedule, scheduleTransfer, n, model));
  answer.optimum.solverMessage = printable(answer.optimum.solverMessage);
  answer.optimum.start = printable(answer.optimum.start);
  ReformResult& reform = answer.reform;
  reform.solverMessage = printable(reform.solverMessage);
  if (const std::string why = reformProblem(reform, model, n, types); !why.empty()) {
    reform = ReformResult{};
    reform.solverStatus = SolverStatus::SolverProgramFailed;
    reform.solverMessage = "the solver's answer does not fit the economy: " + why;
    return;
  }
  // What the report can see for itself: the schedule's own revenue.
  if (reform.status != OptimumStatus::SolverFailed &&
      !agrees(reform.scheduleRevenue, revenueOf(schedule, scheduleTransfer, n, model))) {
    reform.status = OptimumStatus::CheckFailed;
    reform.global = false;
    reform.solverMessage += ", but for another schedule's revenue";
  }
}

void auditOptimumAnswer(OptimumReport& answer, const Model& model, const SkillTable& n,
                        const Allocation& start, const Allocation& refined, double flatTransfer) {
  const double startWelfare = std::max(welfareOf(start, flatTransfer, n, model),
                                       welfareOf(refined, flatTransfer, n, model));
  auditSecondBest(answer.secondBest, model, n, startWelfare);
  auditFirstBest(answer.firstBest, model, n);
  answer.secondBest.solverMessage = printable(answer.secondBest.solverMessage);
  answer.secondBest.start = printable(answer.secondBest.start);
  answer.firstBest.solverMessage = printable(answer.firstBest.solverMessage);
}

}  // namespace optimal_tax
