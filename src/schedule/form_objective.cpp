#include "schedule/form_objective.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/participation_measures.hpp"

namespace optimal_tax {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// How near revenue comes to the requirement, relative to the economy's
// income: at the points a search compares, and at its answer.
constexpr double kSearchBalance = 1e-10;
constexpr double kAnswerBalance = 1e-14;
// Steps that bracket the balancing grant, and that close the bracket.
constexpr int kBracketSteps = 60;
constexpr int kClosingSteps = 100;
// Where revenue jumps, the bracket closes to this share of the grant (or
// of a thousandth of the top income): its effect on welfare lies below
// what the search tells apart.
constexpr double kJumpWidth = 1e-9;

}  // namespace

std::optional<std::size_t> lossReference(const SimpleForm& form,
                                         const BestScheduleProblem& problem) {
  for (std::size_t k = 0; k < problem.schedulesInForce.size(); ++k) {
    if (!form.reformsSchedule() || problem.schedulesInForce[k].name == form.scheduleName) {
      return k;
    }
  }
  return std::nullopt;
}

double lossFloorUtility(double share, const ScheduleOutcome& reference, TypeIndex i,
                        const SkillTable& n, const Model& model) {
  const Preferences& preferences = *model.preferences;
  const double kept = 1.0 - share;
  const double c = reference.allocation.c[i] * kept;
  if (!(c >= preferences.minConsumption)) {
    return -kInfinity;
  }
  const double u = bundleUtility(c, reference.allocation.z[i], n[i], preferences);
  if (!model.participation) {
    return u;
  }
  const double transfer = reference.grant * kept;
  if (!(transfer >= preferences.minConsumption)) {
    return -kInfinity;
  }
  return model.participation->expectedUtility(u, idleUtility(transfer, preferences));
}

FormObjective::FormObjective(const SimpleForm& form, const BestScheduleProblem& problem)
    : form_(form),
      problem_(problem),
      box_(form, problem.limits, problem.referenceIncomes, *problem.n, *problem.model) {
  const Model& model = *problem.model;
  const int types = static_cast<int>(problem.n->size()) - 1;
  double income = 0.0;
  double mass = 0.0;
  for (TypeIndex i = 1; i <= types; ++i) {
    income += model.mass(i) * problem.referenceIncomes[i];
    mass += model.mass(i);
  }
  revenueScale_ = income + std::fabs(problem.requiredRevenue) + mass * 1e-3;
  tolerance_ = kSearchBalance * revenueScale_;
  slope_ = -mass;
  grantScale_ = 1e-3 * box_.incomeAt(1.0);
  if (const auto k = lossReference(form, problem); k && problem.limits.limitsLosses()) {
    reference_ = &problem.outcomesInForce[*k];
    floors_ = perType(types);
    for (TypeIndex i = 1; i <= types; ++i) {
      floors_[i] = lossFloorUtility(problem.limits.maxLoss, *reference_, i, *problem.n, model);
    }
  }
}

void FormObjective::balanceFinely() {
  tolerance_ = kAnswerBalance * revenueScale_;
}

// The point tried as the end of the bracket it belongs to: of those that
// meet the requirement (to the tolerance) the largest grant, of those that
// miss it the smallest. A point where some type cannot reach the floor
// belongs to neither: the grant lies above it.
void FormObjective::keep(double grant, double gap, ScheduleOutcome& outcome, Side& meets,
                         Side& misses) const {
  if (std::isinf(gap)) {
    return;
  }
  if (gap >= -tolerance_) {
    if (!meets.found || grant > meets.grant) {
      meets = {true, grant, gap, std::move(outcome)};
    }
  } else if (!misses.found || grant < misses.grant) {
    misses = {true, grant, gap, std::move(outcome)};
  }
}

void FormObjective::updateSlope(double gap, double gapBefore, double grant, double before) {
  if (std::isfinite(gap) && std::isfinite(gapBefore) && grant != before) {
    const double secant = (gap - gapBefore) / (grant - before);
    if (secant < 0.0 && std::isfinite(secant)) {
      slope_ = secant;
    }
  }
}

// Newton steps on the secant slope from the last grant, doubling steps
// where some type cannot reach the floor, until a point meets the
// requirement to the tolerance or the two ends are found.
void FormObjective::bracket(const std::vector<double>& point, Side& meets, Side& misses) {
  double g = grant_;
  ScheduleOutcome tried;
  double gap = gapAt(point, g, tried);
  double step = 1e-3 * box_.incomeAt(1.0) + 1e-3;
  double before = std::numeric_limits<double>::quiet_NaN();
  double gapBefore = before;
  for (int k = 0; k < kBracketSteps; ++k) {
    keep(g, gap, tried, meets, misses);
    if (std::fabs(gap) <= tolerance_ || (meets.found && misses.found)) {
      return;
    }
    if (std::isinf(gap)) {
      g += step;
    } else {
      updateSlope(gap, gapBefore, g, before);
      before = g;
      gapBefore = gap;
      g -= gap / slope_;
    }
    step *= 2.0;
    gap = gapAt(point, g, tried);
  }
}

// Regula falsi between the ends, the Illinois rule halving the weight of
// an end that stays, until the end that meets the requirement does so to
// the tolerance or the ends close on a jump.
void FormObjective::close(const std::vector<double>& point, Side& meets, Side& misses) {
  double weightMeets = 1.0;
  double weightMisses = 1.0;
  int lastMoved = 0;
  ScheduleOutcome tried;
  for (int k = 0; k < kClosingSteps && misses.found && !(std::fabs(meets.gap) <= tolerance_); ++k) {
    const double lo = meets.grant;
    const double hi = misses.grant;
    if (std::fabs(hi - lo) <= kJumpWidth * (std::fabs(lo) + grantScale_)) {
      return;
    }
    const double a = weightMeets * meets.gap;
    const double b = weightMisses * misses.gap;
    double next = (lo * b - hi * a) / (b - a);
    if (!(next > std::min(lo, hi) && next < std::max(lo, hi))) {
      next = 0.5 * (lo + hi);
    }
    const double gap = gapAt(point, next, tried);
    const int moved = gap >= -tolerance_ ? -1 : 1;
    keep(next, gap, tried, meets, misses);
    (moved < 0 ? weightMeets : weightMisses) = 1.0;
    if (moved == lastMoved) {
      (moved < 0 ? weightMisses : weightMeets) *= 0.5;
    }
    lastMoved = moved;
  }
}

bool FormObjective::balance(const std::vector<double>& point, ScheduleOutcome& outcome) {
  Side meets;
  Side misses;
  bracket(point, meets, misses);
  if (!meets.found) {
    return false;
  }
  close(point, meets, misses);
  if (misses.found) {
    updateSlope(misses.gap, meets.gap, misses.grant, meets.grant);
  }
  grant_ = meets.grant;
  outcome = std::move(meets.outcome);
  return true;
}

SearchScore FormObjective::score(const std::vector<double>& point) {
  ScheduleOutcome outcome;
  if (!balance(point, outcome)) {
    return {kInfinity, 0.0};
  }
  return {miss(outcome), welfareOfChoices(outcome)};
}

double FormObjective::miss(const ScheduleOutcome& outcome) const {
  double lossMiss = 0.0;
  for (std::size_t i = 1; i < floors_.size(); ++i) {
    const double slack = 1e-12 * (1.0 + std::fabs(floors_[i]));
    lossMiss = std::max(lossMiss, floors_[i] - slack - outcome.utility[i]);
  }
  double rateMiss = 0.0;
  if (form_.kind == SimpleFormKind::Power) {
    for (const std::optional<double>& rate : outcome.marginalRate) {
      if (rate) {
        rateMiss = std::max(rateMiss, *rate - problem_.limits.rateCap);
        rateMiss = std::max(rateMiss, problem_.limits.rateFloor - *rate);
      }
    }
  }
  return std::isnan(lossMiss + rateMiss) ? kInfinity : lossMiss + rateMiss;
}

std::vector<double> FormObjective::gradient(const std::vector<double>& point) {
  std::vector<double> slope(point.size(), 0.0);
  ScheduleOutcome outcome;
  if (!balance(point, outcome)) {
    return slope;
  }
  const double g = grant_;
  const Figures at = figuresOf(outcome);
  const double grantStep = 1e-7 * (std::fabs(g) + grantScale_);
  const Figures moreGrant = figuresAt(point, g + grantStep);
  const double welfarePerGrant = (moreGrant.welfare - at.welfare) / grantStep;
  const double revenuePerGrant = (moreGrant.revenue - at.revenue) / grantStep;
  if (!std::isfinite(welfarePerGrant) || !(revenuePerGrant < 0.0)) {
    return slope;
  }
  const double types = static_cast<double>(problem_.n->size()) - 1.0;
  const double h = std::clamp(16.0 / types, 1e-6, 0.02);
  for (std::size_t j = 0; j < point.size(); ++j) {
    std::vector<double> moved = point;
    const double step = point[j] + h <= 1.0 ? h : -h;
    moved[j] += step;
    const Figures there = figuresAt(moved, g);
    const double dW = (there.welfare - at.welfare) / step;
    const double dR = (there.revenue - at.revenue) / step;
    slope[j] = std::isfinite(dW + dR) ? dW - welfarePerGrant / revenuePerGrant * dR : 0.0;
  }
  grant_ = g;
  return slope;
}

bool FormObjective::atSomeFloor(const ScheduleOutcome& outcome) const {
  for (std::size_t i = 1; i < floors_.size(); ++i) {
    if (outcome.utility[i] <= floors_[i] + 1e-6 * (1.0 + std::fabs(floors_[i]))) {
      return true;
    }
  }
  return false;
}

double FormObjective::welfareOfChoices(const ScheduleOutcome& outcome) const {
  WelfareSum sum(*problem_.model->criterion, problem_.model->welfareWeights);
  for (TypeIndex i = 1; i < static_cast<TypeIndex>(outcome.utility.size()); ++i) {
    sum.add(i, outcome.utility[i]);
  }
  return sum.value();
}

FormObjective::Figures FormObjective::figuresOf(const ScheduleOutcome& outcome) const {
  if (!outcome.evaluated()) {
    return {-kInfinity, 0.0};
  }
  return {welfareOfChoices(outcome), scheduleRevenue(outcome, *problem_.n, *problem_.model)};
}

FormObjective::Figures FormObjective::figuresAt(const std::vector<double>& point, double grant) {
  ++passes_;
  return figuresOf(
      choicesUnder(box_.scheduleAt(point, grant), *problem_.n, *problem_.model, needsRates()));
}

double FormObjective::gapAt(const std::vector<double>& point, double grant,
                            ScheduleOutcome& outcome) {
  ++passes_;
  outcome = choicesUnder(box_.scheduleAt(point, grant), *problem_.n, *problem_.model, needsRates());
  if (!outcome.evaluated()) {
    return kInfinity;
  }
  return scheduleRevenue(outcome, *problem_.n, *problem_.model) - problem_.requiredRevenue;
}

}  // namespace optimal_tax
