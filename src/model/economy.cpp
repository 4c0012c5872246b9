#include "model/economy.hpp"

#include <cmath>
#include <cstdio>

namespace optimal_tax {

namespace {

std::string number(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.10g", value);
  return buffer;
}

// The probability the true normal distribution puts below x.
double normalProbabilityBelow(double x, double mean, double sd) {
  return 0.5 * std::erfc(-(x - mean) / (sd * std::sqrt(2.0)));
}

std::optional<EconomyError> fail(const char* key, std::string message) {
  return EconomyError{key, std::move(message)};
}

// A finite number strictly within (low, high), or at an end that is allowed.
bool within(double value, double low, double high, bool lowIncluded, bool highIncluded) {
  if (!std::isfinite(value)) {
    return false;
  }
  const bool aboveLow = lowIncluded ? value >= low : value > low;
  const bool belowHigh = highIncluded ? value <= high : value < high;
  return aboveLow && belowHigh;
}

std::optional<EconomyError> validateLevels(const SkillOptions& s) {
  if (static_cast<long>(s.levels.size()) < kMinTypes ||
      static_cast<long>(s.levels.size()) > kMaxTypes) {
    return fail("skills.levels",
                "must list " + std::to_string(kMinTypes) + " to " + std::to_string(kMaxTypes) +
                    " skills, one per type; it lists " + std::to_string(s.levels.size()));
  }
  for (std::size_t k = 0; k < s.levels.size(); ++k) {
    if (!within(s.levels[k], 0.0, 1e6, false, true)) {
      return fail("skills.levels", "every skill must be a positive number up to 1e6; entry " +
                                       std::to_string(k + 1) + " is " + number(s.levels[k]));
    }
    if (k > 0 && !(s.levels[k - 1] < s.levels[k])) {
      return fail("skills.levels", "skills must increase strictly from type to type; entry " +
                                       std::to_string(k + 1) + " (" + number(s.levels[k]) +
                                       ") is not above entry " + std::to_string(k) + " (" +
                                       number(s.levels[k - 1]) + ")");
    }
  }
  return std::nullopt;
}

std::optional<EconomyError> validateDistribution(const SkillOptions& s) {
  if (s.types < kMinTypes || s.types > kMaxTypes) {
    return fail("skills.types", "must be a whole number from " + std::to_string(kMinTypes) +
                                    " to " + std::to_string(kMaxTypes));
  }
  if (!within(s.logMean, -10.0, 10.0, true, true)) {
    return fail("skills.log_mean", "must be a number from -10 to 10");
  }
  if (!within(s.logSd, 0.0, 5.0, false, true)) {
    return fail("skills.log_sd", "must be above 0 and at most 5");
  }
  if (!within(s.gridStep, 0.0, 0.1, false, true)) {
    return fail("skills.grid_step", "must be above 0 and at most 0.1");
  }
  if (!std::isfinite(s.gridStart) || !(s.gridStart < s.logMean)) {
    return fail("skills.grid_start", "must lie below skills.log_mean (" + number(s.logMean) + ")");
  }
  if ((s.logMean - s.gridStart) / s.gridStep > static_cast<double>(kMaxGridPoints) / 2) {
    return fail("skills.grid_step", "is too fine for the grid: at most " +
                                        std::to_string(kMaxGridPoints / 2) +
                                        " steps between skills.grid_start and skills.log_mean");
  }
  const double below = normalProbabilityBelow(s.gridStart, s.logMean, s.logSd);
  if (below > kMaxMassBelowGrid) {
    // Three point one standard deviations leave 0.097 % below; the
    // suggestion is rounded down to hundredths.
    const double enough = std::floor((s.logMean - 3.1 * s.logSd) * 100.0 + 1e-9) / 100.0;
    char share[32];
    std::snprintf(share, sizeof share, "%.2g", below * 100.0);
    return fail("skills.grid_start", "leaves " + std::string(share) +
                                         " % of the probability below the grid (at most 0.1 % "
                                         "is allowed); a grid_start of " +
                                         number(enough) + " or lower would do");
  }
  return std::nullopt;
}

std::optional<EconomyError> validateRates(const Economy& e) {
  const FlatTaxOptions& f = e.flatTax;
  if (!within(f.rateStep, 0.0, 1.0, false, true)) {
    return fail("flat_tax.rate_step", "must be above 0 and at most 1");
  }
  if (!within(f.rateFrom, 0.0, 1.0, true, false)) {
    return fail("flat_tax.rate_from", "must be a rate from 0 up to (not including) 1");
  }
  if (!within(f.rateTo, 0.0, 1.0, true, false)) {
    return fail("flat_tax.rate_to", "must be a rate from 0 up to (not including) 1");
  }
  if (f.rateTo < f.rateFrom) {
    return fail("flat_tax.rate_to",
                "must not lie below flat_tax.rate_from (" + number(f.rateFrom) + ")");
  }
  if (e.lastRateIndex() - e.firstRateIndex() + 1 > kMaxRateCount) {
    return fail("flat_tax.rate_step",
                "gives more than " + std::to_string(kMaxRateCount) + " rates; take a larger step");
  }
  if (e.firstRateIndex() > e.lastRateIndex() || !(e.rateAt(e.rateCount() - 1) < 1.0)) {
    return fail("flat_tax.rate_to", "leaves no rate below 1 on the grid");
  }
  return std::nullopt;
}

std::optional<EconomyError> validateRefinement(const RefinementOptions& r) {
  if (!within(r.initialStep, 0.0, 1.0, false, true)) {
    return fail("refinement.initial_step", "must be above 0 and at most 1");
  }
  if (!within(r.minStep, 0.0, r.initialStep, false, true)) {
    return fail("refinement.min_step", "must be above 0 and at most refinement.initial_step (" +
                                           number(r.initialStep) + ")");
  }
  if (r.balanceLimit < 1 || r.balanceLimit > kMaxBalanceLimit) {
    return fail("refinement.balance_limit",
                "must be a whole number from 1 to " + std::to_string(kMaxBalanceLimit));
  }
  if (r.maxPasses < 1 || r.maxPasses > kMaxPassesLimit) {
    return fail("refinement.max_passes",
                "must be a whole number from 1 to " + std::to_string(kMaxPassesLimit));
  }
  return std::nullopt;
}

}  // namespace

std::optional<EconomyError> Economy::validate() const {
  if (auto error = skillsFromLevels() ? validateLevels(skills) : validateDistribution(skills)) {
    return error;
  }
  const PreferenceOptions& p = preferences;
  if (!within(p.leisureWeight, 0.0, 100.0, false, true)) {
    return fail("preferences.leisure_weight", "must be above 0 and at most 100");
  }
  if (!within(p.maxHours, 0.0, 1.0, false, false)) {
    return fail("preferences.max_hours", "must lie strictly between 0 and 1");
  }
  if (!within(p.minConsumption, 0.0, 1e6, false, true)) {
    return fail("preferences.min_consumption", "must be above 0");
  }
  if (welfare.criterion == WelfareCriterion::InequalityAverse &&
      !within(welfare.aversion, 0.0, kMaxAversion, false, true)) {
    return fail("welfare.aversion", "must be above 0 and at most " + number(kMaxAversion));
  }
  if (!within(government.revenuePerType, 0.0, 1e6, true, true)) {
    return fail("government.revenue_per_type", "must be 0 or more");
  }
  if (auto error = validateRates(*this)) {
    return error;
  }
  return validateRefinement(refinement);
}

int Economy::typeCount() const {
  return skillsFromLevels() ? static_cast<int>(skills.levels.size()) : skills.types;
}

long Economy::firstRateIndex() const {
  return std::lround(flatTax.rateFrom / flatTax.rateStep);
}

long Economy::lastRateIndex() const {
  return std::lround(flatTax.rateTo / flatTax.rateStep);
}

double Economy::rateAt(int row) const {
  return static_cast<double>(firstRateIndex() + row) * flatTax.rateStep;
}

int Economy::reportedPairs() const {
  const int n = typeCount();
  const int pairs = static_cast<int>(std::lround(0.93 * n));
  return pairs < 1 ? 1 : (pairs > n - 1 ? n - 1 : pairs);
}

double Economy::requiredRevenue() const {
  return static_cast<double>(typeCount()) * government.revenuePerType;
}

}  // namespace optimal_tax
