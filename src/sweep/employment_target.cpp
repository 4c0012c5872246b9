#include "sweep/employment_target.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "model/model.hpp"
#include "model/money_scale.hpp"
#include "model/participation_measures.hpp"
#include "schedule/schedule_outcome.hpp"
#include "skills/skill_levels.hpp"

namespace optimal_tax {

namespace {

// A share met this closely is met.
constexpr double kShareTolerance = 1e-9;

std::string shareText(double share) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", share);
  return text;
}

// The share working under the schedule in force at a cost_mean (in the
// economy's own units), or none where the schedule cannot be evaluated.
class ShareWorking {
 public:
  explicit ShareWorking(const Economy& economy) : economy_(economy) {
    const Economy units = inModelUnits(economy_, moneyScaleOf(economy_));
    n_ = perType(units.typeCount());
    CdfTable cdf;
    ready_ = skillLevels(units, n_, cdf).status != SolveStatus::Failed;
  }

  std::optional<double> at(double costMean) const {
    if (!ready_) {
      return std::nullopt;
    }
    Economy trial = economy_;
    trial.participation.costMean = costMean;
    const Economy units = inModelUnits(trial, moneyScaleOf(trial));
    Model model(units);
    model.useSkills(units, n_);
    const ScheduleOptions& schedule =
        units.schedule.given() ? units.schedule : units.skills.calibrationSchedule;
    const ScheduleOutcome outcome = evaluateSchedule(schedule, n_, model, units.requiredRevenue());
    if (!outcome.evaluated()) {
      return std::nullopt;
    }
    return 1.0 - shareNotWorking(outcome.shares, model);
  }

 private:
  const Economy& economy_;
  SkillTable n_;
  bool ready_ = false;
};

}  // namespace

std::string meetEmploymentTarget(Economy& economy) {
  ParticipationOptions& participation = economy.participation;
  participation.employment = EmploymentCalibration{};
  const double target = participation.targetEmployment;
  if (target == 0.0 || !economy.participationMargin()) {
    return "";
  }
  const ScheduleOptions& schedule =
      economy.schedule.given() ? economy.schedule : economy.skills.calibrationSchedule;
  const std::string named = "\"" + schedule.name + "\"";
  const ShareWorking shareAt(economy);
  // A bracket about the cost_mean given, widened by doubling steps (from
  // the cost's own scale) until the share crosses the target, within the
  // key's range and where the schedule can still be evaluated.
  constexpr double kLeastCost = -1000.0;
  constexpr double kMostCost = 1000.0;
  const double start = std::clamp(participation.costMean, kLeastCost, kMostCost);
  const std::optional<double> atStart = shareAt.at(start);
  if (!atStart) {
    return "the schedule in force " + named +
           " cannot be evaluated for the economy, so no "
           "share working can be met under it";
  }
  // Where the share is more than the target (lo) and less (hi).
  double lo = start;
  double hi = start;
  double most = *atStart;
  double least = *atStart;
  double mostAt = start;
  double leastAt = start;
  for (double step = participation.costScale; most <= target && lo > kLeastCost; step *= 2.0) {
    const double next = std::max(lo - step, kLeastCost);
    const std::optional<double> share = shareAt.at(next);
    if (!share) {
      break;
    }
    lo = next;
    most = *share;
    mostAt = next;
  }
  for (double step = participation.costScale; least >= target && hi < kMostCost; step *= 2.0) {
    const double next = std::min(hi + step, kMostCost);
    const std::optional<double> share = shareAt.at(next);
    if (!share) {
      break;
    }
    hi = next;
    least = *share;
    leastAt = next;
  }
  if (target >= 1.0 || !(most > target && least < target)) {
    return "a share of " + shareText(target) + " cannot be met: the share working under " + named +
           " runs from " + shareText(least) + " (cost_mean " + shareText(leastAt) + ") to " +
           shareText(most) + " (cost_mean " + shareText(mostAt) +
           "), as far as the schedule can be evaluated within cost_mean's range";
  }
  // The bisection's bracket: a cost at which the share is above the
  // target, and one at which it is below.
  lo = mostAt;
  hi = leastAt;
  double shareLo = most;
  double shareHi = least;
  while (true) {
    const double mid = lo + 0.5 * (hi - lo);
    if (!(mid > lo && mid < hi)) {
      break;
    }
    const std::optional<double> share = shareAt.at(mid);
    if (!share) {
      return "the schedule in force " + named + " cannot be evaluated at cost_mean " +
             shareText(mid);
    }
    if (*share > target) {
      lo = mid;
      shareLo = *share;
    } else {
      hi = mid;
      shareHi = *share;
    }
  }
  // The nearer of the two ends of the last bracket.
  const bool low = std::fabs(shareLo - target) <= std::fabs(shareHi - target);
  const double reached = low ? shareLo : shareHi;
  if (!(std::fabs(reached - target) <= kShareTolerance)) {
    return "a share of " + shareText(target) + " cannot be met: the share working under " + named +
           " jumps from " + shareText(shareLo) + " to " + shareText(shareHi) + " at cost_mean " +
           shareText(lo) + " (a type's choice changes there)";
  }
  participation.costMean = low ? lo : hi;
  participation.employment =
      EmploymentCalibration{true, participation.costMean, reached, schedule.name};
  return "";
}

}  // namespace optimal_tax
