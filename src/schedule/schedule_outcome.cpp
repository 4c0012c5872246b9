#include "schedule/schedule_outcome.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/participation_measures.hpp"
#include "model/schedule_measures.hpp"
#include "model/schedule_rates.hpp"
#include "schedule/tax_schedule.hpp"

namespace optimal_tax {

namespace {

// How near the requirement a balanced schedule's revenue must come, per
// type: rounding, not a shortfall.
constexpr double kBalanceTolerancePerType = 1e-9;

// Every type's choice with every tax lowered by extraGrant (and the rate it
// faces, where asked); false, with the reason, when some type has no
// feasible choice.
bool chooseAll(const ScheduleOptions& options, double extraGrant, const SkillTable& n,
               const Model& model, ScheduleOutcome& outcome, bool withRates = true) {
  const std::unique_ptr<TaxSchedule> schedule = makeTaxSchedule(options, extraGrant);
  ++outcome.choicePasses;
  const Preferences& preferences = *model.preferences;
  const int types = static_cast<int>(n.size()) - 1;
  outcome.allocation = Allocation(types);
  outcome.utility = perType(types);
  outcome.kink.assign(n.size(), -1);
  outcome.marginalRate.assign(n.size(), std::nullopt);
  outcome.works.assign(n.size(), false);
  outcome.kinks = schedule->kinks();
  outcome.grant = schedule->grant();
  outcome.grantAdded = extraGrant;
  // With participation, a worker works at least the least hours.
  PerType least = perType(types);
  for (TypeIndex i = 1; i <= types; ++i) {
    least[i] = model.participation ? model.participation->minHours * n[i] : 0.0;
  }
  const std::vector<ScheduleChoice> choices = schedule->chooseEach(n, preferences, least);
  for (TypeIndex i = 1; i <= types; ++i) {
    const ScheduleChoice& choice = choices[static_cast<std::size_t>(i)];
    if (!choice.feasible) {
      outcome.status = ScheduleOutcomeStatus::NoFeasibleChoice;
      outcome.failure = "type " + std::to_string(i) +
                        " reaches the consumption floor at no income it can earn under the "
                        "schedule";
      return false;
    }
    outcome.allocation.c[i] = choice.consumption;
    outcome.allocation.z[i] = choice.income;
    outcome.utility[i] = choice.utility;
    outcome.kink[i] = choice.kink;
    outcome.works[i] = !worksNothing(choice.income, n[i]);
    if (outcome.works[i] && withRates) {
      const std::optional<double> rate = schedule->marginalRateAt(choice.income);
      outcome.marginalRate[i] =
          choice.kink < 0 && rate
              ? rate
              : marginalWedge(choice.consumption, choice.income, n[i], preferences);
    }
  }
  if (model.participation) {
    // Those who do not work live on -T(0): each type's share working
    // follows from its gain, and its utility is the expected one.
    if (!(outcome.grant >= preferences.minConsumption)) {
      outcome.status = ScheduleOutcomeStatus::NoFeasibleChoice;
      outcome.failure =
          "those who do not work get less than the consumption floor at zero income under the "
          "schedule";
      return false;
    }
    outcome.shares = participationShares(outcome.allocation, outcome.grant, n, model);
    const double idle = idleUtility(outcome.grant, preferences);
    for (TypeIndex i = 1; i <= types; ++i) {
      outcome.utility[i] = model.participation->expectedUtility(outcome.utility[i], idle);
    }
  }
  outcome.status = ScheduleOutcomeStatus::Evaluated;
  outcome.failure.clear();
  return true;
}

// The grant a balancing search starts from: a brackets' or a power
// schedule's own; 0 for points, which name taxes and no grant.
double givenGrant(const ScheduleOptions& options) {
  return options.form == ScheduleForm::Points ? 0.0 : options.grant;
}

// Revenue less the requirement with the schedule's grant at `grant` (for
// points, every tax lowered by it); +infinity where some type cannot reach
// the floor (the grant is too small). The search moves the grant itself,
// not an amount added to the one given: beside a given grant of 3e7 an
// added amount keeps no places below 4e-9, and the balance could not be
// struck to rounding.
double revenueGap(const ScheduleOptions& options, double grant, const SkillTable& n,
                  const Model& model, double requiredRevenue, ScheduleOutcome& outcome) {
  ScheduleOptions granted = options;
  double extra = grant;
  if (options.form != ScheduleForm::Points) {
    granted.grant = grant;
    extra = 0.0;
  }
  const bool chosen = chooseAll(granted, extra, n, model, outcome);
  outcome.grantAdded = grant - givenGrant(options);
  if (!chosen) {
    return std::numeric_limits<double>::infinity();
  }
  return scheduleRevenue(outcome, n, model) - requiredRevenue;
}

ScheduleOutcome balancedByGrant(const ScheduleOptions& options, const SkillTable& n,
                                const Model& model, double requiredRevenue) {
  ScheduleOutcome outcome;
  double lo = givenGrant(options);
  double gapLo = revenueGap(options, lo, n, model, requiredRevenue, outcome);
  if (gapLo == 0.0) {
    return outcome;
  }
  // Bracket the grant: raising it lowers revenue where the schedule is a
  // tax; the step doubles from a thousandth of the income scale.
  double scale = 1e-3;
  for (TypeIndex i = 1; i < static_cast<int>(n.size()); ++i) {
    scale = std::max(scale, 1e-3 * n[i]);
  }
  double hi = lo;
  double gapHi = gapLo;
  bool bracketed = false;
  for (int doubling = 0; doubling < 80 && !bracketed; ++doubling) {
    hi = gapLo > 0.0 ? lo + scale : lo - scale;
    gapHi = revenueGap(options, hi, n, model, requiredRevenue, outcome);
    bracketed = (gapLo > 0.0) != (gapHi > 0.0);
    if (!bracketed) {
      lo = hi;
      gapLo = gapHi;
      scale *= 2.0;
    }
  }
  if (!bracketed) {
    outcome.status = ScheduleOutcomeStatus::NoBalancingGrant;
    outcome.failure = "no grant makes the schedule raise the economy's requirement";
    return outcome;
  }
  // The bracket closed to the last place, gapLo and gapHi of opposite
  // signs: by regula falsi where the gap is smooth in the grant (each type
  // moves along its piece; the Illinois rule halves the weight of an end
  // that stays, so both ends close in), by bisection where a step does not
  // halve the bracket (types jumping between pieces). Where the gap falls
  // as the grant rises, the two adjacent doubles it ends between are the
  // ones bisection alone would end between, in a fraction of the
  // evaluations (about 60 for bisection).
  // (lo lies above hi where the grant had to fall to close the gap.)
  double weightLo = 1.0;
  double weightHi = 1.0;
  int side = 0;  // which end the last step moved: -1 lo, +1 hi
  double widthBefore = std::fabs(hi - lo);
  const auto within = [&](double x) { return x > std::min(lo, hi) && x < std::max(lo, hi); };
  for (int iteration = 0; iteration < 200; ++iteration) {
    const double width = std::fabs(hi - lo);
    const bool bisect = iteration % 3 == 2 && width > 0.5 * widthBefore;
    if (iteration % 3 == 2) {
      widthBefore = width;
    }
    const double falsi =
        (lo * weightHi * gapHi - hi * weightLo * gapLo) / (weightHi * gapHi - weightLo * gapLo);
    const double middle = bisect || !within(falsi) ? 0.5 * (lo + hi) : falsi;
    if (!within(middle)) {
      break;  // lo and hi adjacent
    }
    const double gap = revenueGap(options, middle, n, model, requiredRevenue, outcome);
    if (gap == 0.0) {
      return outcome;
    }
    const int moved = (gap > 0.0) == (gapLo > 0.0) ? -1 : 1;
    (moved < 0 ? lo : hi) = middle;
    (moved < 0 ? gapLo : gapHi) = gap;
    (moved < 0 ? weightLo : weightHi) = 1.0;
    if (moved == side) {
      (moved < 0 ? weightHi : weightLo) *= 0.5;  // the end that stayed
    }
    side = moved;
  }
  // The end whose revenue lies nearer the requirement (a feasible one).
  // Where the sign changed only because a smaller grant leaves some type
  // without a feasible choice, that end still falls short: no grant meets
  // the requirement, and that is said, not evaluated as if it did.
  const double g = std::fabs(gapLo) <= std::fabs(gapHi) ? lo : hi;
  const double gap = revenueGap(options, g, n, model, requiredRevenue, outcome);
  const double types = static_cast<double>(n.size()) - 1.0;
  if (!(std::fabs(gap) <= kBalanceTolerancePerType * types)) {
    outcome.status = ScheduleOutcomeStatus::NoBalancingGrant;
    outcome.failure =
        "no grant makes the schedule raise the economy's requirement: a smaller grant leaves "
        "some type no income that reaches the consumption floor first";
  }
  return outcome;
}

}  // namespace

double scheduleRevenue(const ScheduleOutcome& outcome, const SkillTable& n, const Model& model) {
  return model.participation ? participationRevenue(outcome.allocation, outcome.grant, n, model)
                             : totalRevenue(outcome.allocation, model.masses);
}

double scheduleIncome(const ScheduleOutcome& outcome, const Model& model) {
  if (!model.participation) {
    return totalIncome(outcome.allocation, model.masses);
  }
  double income = 0.0;
  for (TypeIndex i = 1; i <= outcome.allocation.typeCount(); ++i) {
    income += model.mass(i) * outcome.shares[i] * outcome.allocation.z[i];
  }
  return income;
}

int ScheduleOutcome::typesAtKinks() const {
  int count = 0;
  for (std::size_t i = 1; i < kink.size(); ++i) {
    count += kink[i] >= 0 ? 1 : 0;
  }
  return count;
}

ScheduleOutcome choicesUnder(const ScheduleOptions& schedule, const SkillTable& n,
                             const Model& model, bool withRates) {
  ScheduleOutcome outcome;
  chooseAll(schedule, 0.0, n, model, outcome, withRates);
  return outcome;
}

ScheduleOutcome evaluateSchedule(const ScheduleOptions& schedule, const SkillTable& n,
                                 const Model& model, double requiredRevenue) {
  if (schedule.balance == ScheduleBalance::Grant && schedule.form != ScheduleForm::Menu) {
    return balancedByGrant(schedule, n, model, requiredRevenue);
  }
  ScheduleOutcome outcome;
  chooseAll(schedule, 0.0, n, model, outcome);
  return outcome;
}

}  // namespace optimal_tax
