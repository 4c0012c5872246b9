/*
 * Evaluates a piecewise-linear tax and the income each worker chooses under it. The constructor
 * records as kinks the starts where the rate changes. bestOnPiece clips the preferences' best
 * income on one piece's budget line to what the worker can earn and to the consumption floor.
 * chooseAmong compares pieces and keeps the best one. chooseEach splits the types around a middle
 * type whose piece bounds the search for the others. The two factories build schedules from
 * brackets or from taxes at given points.
 */
#include "schedule/piecewise_linear_schedule.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace optimal_tax {

PiecewiseLinearSchedule::PiecewiseLinearSchedule(std::vector<double> starts,
                                                 std::vector<double> rates,
                                                 std::vector<double> taxesAtStart)
    : starts_(std::move(starts)), rates_(std::move(rates)), taxes_(std::move(taxesAtStart)) {
  // Adjacent pieces with equal rates make one line, so their boundary is not a kink.
  for (std::size_t k = 1; k < starts_.size(); ++k) {
    if (rates_[k] != rates_[k - 1]) {
      kinks_.push_back(starts_[k]);
    }
  }
}

std::size_t PiecewiseLinearSchedule::pieceAt(double income) const {
  // With starts {0, 10, 20}, income 15 or 10 gives piece 1, because a start belongs to the piece
  // it begins; income below the first start gives piece 0, which is extended backwards.
  const auto after = std::upper_bound(starts_.begin(), starts_.end(), income);
  return after == starts_.begin() ? 0 : static_cast<std::size_t>(after - starts_.begin()) - 1;
}

std::optional<double> PiecewiseLinearSchedule::taxAt(double income) const {
  const std::size_t k = pieceAt(income);
  return taxes_[k] + rates_[k] * (income - starts_[k]);
}

std::optional<double> PiecewiseLinearSchedule::marginalRateAt(double income) const {
  return rates_[pieceAt(income)];
}

std::optional<double> PiecewiseLinearSchedule::bestOnPiece(std::size_t k, double skill,
                                                           double least, double most,
                                                           const Preferences& preferences) const {
  const double start = starts_[k];
  // The last piece has no end, so double's maximum stands in as its upper bound.
  const double end = k + 1 < starts_.size() ? starts_[k + 1] : std::numeric_limits<double>::max();
  const double hi = std::min(end, most);
  const double first = std::max(start, least);
  if (first > hi) {
    return std::nullopt;
  }
  const double rate = rates_[k];
  const double keep = 1.0 - rate;
  // Consumption on the piece: c = g + (1 - t) z.
  const double intercept = start - taxes_[k] - keep * start;
  const double floor = preferences.minConsumption;
  // This test catches rates of 1 or more, and also a NaN rate.
  if (!(keep > 0.0)) {
    // Consumption never rises with income here: the piece's start is best,
    // where it reaches the floor at all.
    return intercept + keep * first >= floor ? std::optional<double>(first) : std::nullopt;
  }
  // This is the lowest income whose consumption reaches the floor: with intercept 2, keep 0.5 and
  // floor 3, the income must be at least 2.
  const double lo = std::max(first, (floor - intercept) / keep);
  if (lo > hi) {
    return std::nullopt;
  }
  const double best = preferences.chooseOnLinearBudget(rate, intercept, skill).income;
  // A NaN choice falls back to the lowest feasible income, and clamp is valid here because lo <=
  // hi was checked above.
  return std::clamp(std::isnan(best) ? lo : best, lo, hi);
}

ScheduleChoice PiecewiseLinearSchedule::chooseAmong(double skill, const Preferences& preferences,
                                                    double leastIncome, std::size_t first,
                                                    std::size_t last, std::size_t& piece) const {
  // The income the worker earns at maximum hours is the upper cap for every piece.
  const double most = incomeWithinHours(preferences.maxHours, skill, preferences.maxHours);
  ScheduleChoice best;
  for (std::size_t k = first; k <= last; ++k) {
    std::optional<double> income = bestOnPiece(k, skill, leastIncome, most, preferences);
    if (!income) {
      continue;
    }
    double z = *income;
    // Consumption is taken from the tax formula itself, not from the line through the intercept,
    // so that c matches taxAt.
    double c = z - (taxes_[k] + rates_[k] * (z - starts_[k]));
    // Where the floor itself bounds the piece, its income may round a hair
    // below the floor's consumption: the next incomes up reach it.
    for (int step = 0; step < 4 && c < preferences.minConsumption && z < most; ++step) {
      // Up to four steps of one ulp towards most, stopping at most.
      z = std::nextafter(z, most);
      c = z - (taxes_[k] + rates_[k] * (z - starts_[k]));
    }
    const double u = bundleUtility(c, z, skill, preferences);
    if (u == kInfeasible) {
      continue;
    }
    // A strictly higher utility wins; an equal one wins only at a higher income, which keeps the
    // tie rule of the menu schedule.
    if (!best.feasible || u > best.utility || (u == best.utility && z > best.income)) {
      best = ScheduleChoice{true, z, c, u, -1};
      piece = k;
    }
  }
  return best;
}

void PiecewiseLinearSchedule::markKink(ScheduleChoice& choice) const {
  if (!choice.feasible) {
    return;
  }
  // kinks_ rises with starts_, so an exact match found by lower_bound gives the kink's index; any
  // other income gets -1.
  const auto kink = std::lower_bound(kinks_.begin(), kinks_.end(), choice.income);
  choice.kink =
      kink != kinks_.end() && *kink == choice.income ? static_cast<int>(kink - kinks_.begin()) : -1;
}

ScheduleChoice PiecewiseLinearSchedule::choose(double skill, const Preferences& preferences,
                                               double leastIncome) const {
  std::size_t piece = 0;
  // Every piece is searched here, so the piece found is not needed; starts_ must be non-empty.
  ScheduleChoice best = chooseAmong(skill, preferences, leastIncome, 0, starts_.size() - 1, piece);
  markKink(best);
  return best;
}

void PiecewiseLinearSchedule::chooseRange(const SkillTable& n, const Preferences& preferences,
                                          const PerType& leastIncome, TypeIndex lo, TypeIndex hi,
                                          std::size_t first, std::size_t last,
                                          std::vector<ScheduleChoice>& choices) const {
  if (lo > hi) {
    return;
  }
  // The middle type is solved first, and its piece splits the range for the types on each side.
  const TypeIndex i = lo + (hi - lo) / 2;
  std::size_t piece = first;
  ScheduleChoice& choice = choices[static_cast<std::size_t>(i)];
  choice = chooseAmong(n[i], preferences, leastIncome[i], first, last, piece);
  markKink(choice);
  // A type with no feasible choice bounds nothing: its neighbours keep the
  // whole range.
  chooseRange(n, preferences, leastIncome, lo, i - 1, first, choice.feasible ? piece : last,
              choices);
  // For types 1..7 with type 4 on piece 2, types 1..3 search pieces first..2 and types 5..7 search
  // pieces 2..last.
  chooseRange(n, preferences, leastIncome, i + 1, hi, choice.feasible ? piece : first, last,
              choices);
}

std::vector<ScheduleChoice> PiecewiseLinearSchedule::chooseEach(const SkillTable& n,
                                                                const Preferences& preferences,
                                                                const PerType& leastIncome) const {
  std::vector<ScheduleChoice> choices(n.size());
  const TypeIndex types = static_cast<TypeIndex>(n.size()) - 1;
  // Types are numbered from 1, so entry 0 of choices keeps its default.
  chooseRange(n, preferences, leastIncome, 1, types, 0, starts_.size() - 1, choices);
  return choices;
}

std::unique_ptr<TaxSchedule> bracketsSchedule(const std::vector<double>& thresholds,
                                              const std::vector<double>& rates, double grant) {
  std::vector<double> taxes(thresholds.size());
  // For thresholds {0, 10, 30}, rates {0.1, 0.3, 0.5} and grant 5, taxes become {-5, -4, 2}.
  taxes[0] = -grant;
  for (std::size_t k = 1; k < thresholds.size(); ++k) {
    taxes[k] = taxes[k - 1] + rates[k - 1] * (thresholds[k] - thresholds[k - 1]);
  }
  return std::make_unique<PiecewiseLinearSchedule>(thresholds, rates, std::move(taxes));
}

std::unique_ptr<TaxSchedule> pointsSchedule(const std::vector<double>& incomes,
                                            const std::vector<double>& taxes, double extraGrant) {
  // n points give n - 1 pieces; the last point only fixes the last slope, which continues beyond
  // it.
  const std::size_t pieces = incomes.size() - 1;
  std::vector<double> starts(incomes.begin(), incomes.begin() + static_cast<long>(pieces));
  std::vector<double> rates(pieces);
  std::vector<double> taxesAtStart(pieces);
  for (std::size_t k = 0; k < pieces; ++k) {
    // For incomes {0, 10, 20} and taxes {-2, 0, 5}, the rates are {0.2, 0.5}.
    rates[k] = (taxes[k + 1] - taxes[k]) / (incomes[k + 1] - incomes[k]);
    // The extra grant lowers the tax at every start by the same amount and leaves the rates
    // unchanged.
    taxesAtStart[k] = taxes[k] - extraGrant;
  }
  return std::make_unique<PiecewiseLinearSchedule>(std::move(starts), std::move(rates),
                                                   std::move(taxesAtStart));
}

}  // namespace optimal_tax
