#include "sweep/elasticity_target.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "model/economy_keys.hpp"
#include "model/model.hpp"
#include "model/money_scale.hpp"
#include "model/schedule_rates.hpp"
#include "pipeline/model_run.hpp"
#include "schedule/income_calibration.hpp"
#include "schedule/schedule_outcome.hpp"
#include "skills/skill_levels.hpp"
#include "sweep/employment_target.hpp"

namespace optimal_tax {

namespace {

// An elasticity met this closely is met.
constexpr double kElasticityTolerance = 1e-9;

// e of a worker of skill n at its choice (c, z) facing rate t; none where
// it does not work or the terms are not defined.
std::optional<double> workerElasticity(double c, double z, double n, double rate,
                                       const Preferences& preferences) {
  UtilityTerms u{};
  if (!(z > 0.0) || !preferences.utilityTerms(c, z, n, u)) {
    return std::nullopt;
  }
  const double s = 1.0 - rate;
  const double fs = u.dc + z * (s * u.dcc + u.dcz);
  const double fz = s * s * u.dcc + 2.0 * s * u.dcz + u.dzz;
  if (!(fz < 0.0) || !std::isfinite(fs)) {
    return std::nullopt;
  }
  return s / z * (-fs / fz);
}

// The schedule the elasticity is met under, in the run's units: the
// economy's own, else the one its incomes were earned under, else its best
// flat tax (a run of the economy finds it).
std::optional<ScheduleOptions> scheduleToMeetUnder(const Economy& economy, const Economy& units) {
  if (units.schedule.given()) {
    return units.schedule;
  }
  if (units.calibratedFromIncomes()) {
    return units.skills.calibrationSchedule;
  }
  const auto run = std::make_unique<ModelRun>(economy, false);
  if (computeModel(*run) != RunStatus::Completed) {
    return std::nullopt;
  }
  ScheduleOptions flat;
  flat.form = ScheduleForm::Brackets;
  flat.name = "best flat tax";
  flat.thresholds = {0.0};
  flat.rates = {run->flatTax.rate};
  flat.grant = run->flatTax.grant;
  return flat;
}

// How the summary and the messages name that schedule.
std::string scheduleText(const Economy& economy) {
  if (economy.schedule.given()) {
    return "\"" + economy.schedule.name + "\"";
  }
  if (economy.calibratedFromIncomes()) {
    return "\"" + economy.skills.calibrationSchedule.name + "\"";
  }
  return "the best flat tax";
}

}  // namespace

std::optional<double> elasticityAtTarget(const Economy& economy) {
  const std::optional<ElasticityPoint> point = elasticityPoint(economy.preferences.targetAt);
  if (!point) {
    return std::nullopt;
  }
  const double scale = moneyScaleOf(economy);
  const Economy units = inModelUnits(economy, scale);
  SkillTable n = perType(units.typeCount());
  CdfTable cdf;
  if (skillLevels(units, n, cdf).status == SolveStatus::Failed) {
    return std::nullopt;
  }
  Model model(units);
  model.useSkills(units, n);
  const std::optional<ScheduleOptions> schedule = scheduleToMeetUnder(economy, units);
  if (!schedule) {
    return std::nullopt;
  }
  const ScheduleOutcome outcome = evaluateSchedule(*schedule, n, model, units.requiredRevenue());
  if (!outcome.evaluated()) {
    return std::nullopt;
  }
  const int types = units.typeCount();
  const Allocation& x = outcome.allocation;
  std::vector<std::optional<double>> elasticities(static_cast<std::size_t>(types) + 1);
  for (TypeIndex i = 1; i <= types; ++i) {
    const auto& rate = outcome.marginalRate[static_cast<std::size_t>(i)];
    if (rate) {
      elasticities[static_cast<std::size_t>(i)] =
          workerElasticity(x.c[i], x.z[i], n[i], *rate, *model.preferences);
    }
  }
  if (point->percentile) {
    return atPercentile(point->value, skillPercentiles(types, model.masses), elasticities);
  }
  // At an income: linear in income between the working types about it.
  const double income = point->value / scale;
  std::optional<TypeIndex> below;
  for (TypeIndex i = 1; i <= types; ++i) {
    const auto& e = elasticities[static_cast<std::size_t>(i)];
    if (!e) {
      continue;
    }
    if (x.z[i] >= income) {
      if (!below || x.z[i] == x.z[*below]) {
        return e;
      }
      const double share = (income - x.z[*below]) / (x.z[i] - x.z[*below]);
      return *elasticities[static_cast<std::size_t>(*below)] +
             share * (*e - *elasticities[static_cast<std::size_t>(*below)]);
    }
    below = i;
  }
  return below ? elasticities[static_cast<std::size_t>(*below)] : std::nullopt;
}

std::string meetElasticityTarget(Economy& economy) {
  PreferenceOptions& preferences = economy.preferences;
  preferences.elasticity = ElasticityCalibration{};
  if (preferences.targetElasticity == 0.0) {
    return "";
  }
  const char* path = makePreferences(economy.preferences)->elasticityKey();
  const EconomyKey* key = path != nullptr ? findEconomyKey(path) : nullptr;
  if (key == nullptr) {
    return "with no income effect the elasticity of taxable income is "
           "preferences.labour_elasticity itself: give it there";
  }
  // The elasticity with the parameter at v (skills read again from incomes).
  const auto at = [&](double v) -> std::optional<double> {
    Economy trial = economy;
    key->setNumber(trial, v);
    if (trial.calibratedFromIncomes() && !calibrateEconomySkills(trial).empty()) {
      return std::nullopt;
    }
    return elasticityAtTarget(trial);
  };
  const std::string schedule = scheduleText(economy);
  const double wanted = preferences.targetElasticity;
  // Over the logarithm of the parameter, within the key's range (its
  // smallest positive part where it starts at zero).
  const double floor = std::log(key->low > 0.0 ? key->low : key->high * 1e-6);
  const double ceiling = std::log(key->high);
  const double start = std::clamp(std::log(std::max(key->number(economy), 1e-300)), floor, ceiling);
  const std::optional<double> atStart = at(std::exp(start));
  const double probe = start + (start < ceiling ? 0.1 : -0.1);
  const std::optional<double> atProbe = at(std::exp(probe));
  if (!atStart || !atProbe) {
    return "the elasticity at " + preferences.targetAt + " under " + schedule +
           " cannot be evaluated at " + path + " = " + numberText(key->number(economy));
  }
  // Whether the elasticity rises with the parameter, and the way to go.
  const bool rising = (*atProbe > *atStart) == (probe > start);
  const double way = (*atStart < wanted) == rising ? 1.0 : -1.0;
  // Doubling steps that way until the elasticity passes the target, the
  // range ends, or the economy can no longer be evaluated.
  double from = start;
  double eFrom = *atStart;
  double to = start;
  double eTo = *atStart;
  for (double step = 0.1; (eTo < wanted) == (eFrom < wanted); step *= 2.0) {
    const double next = std::clamp(to + way * step, floor, ceiling);
    const std::optional<double> e = next == to ? std::nullopt : at(std::exp(next));
    if (!e) {
      return "an elasticity of " + numberText(wanted) + " at " + preferences.targetAt + " under " +
             schedule + " cannot be met: " + path + " from " + numberText(std::exp(start)) +
             " to " + numberText(std::exp(to)) + " gives " + numberText(*atStart) + " to " +
             numberText(eTo) + (next == to ? " (the end of its range)" : "");
    }
    from = to;
    eFrom = eTo;
    to = next;
    eTo = *e;
  }
  // lo where the elasticity is below the target, hi where above.
  double lo = (eFrom < wanted) ? from : to;
  double hi = (eFrom < wanted) ? to : from;
  double eLo = (eFrom < wanted) ? eFrom : eTo;
  double eHi = (eFrom < wanted) ? eTo : eFrom;
  while (true) {
    const double mid = lo + 0.5 * (hi - lo);
    if (!(mid != lo && mid != hi)) {
      break;
    }
    const std::optional<double> e = at(std::exp(mid));
    if (!e) {
      return "the elasticity cannot be evaluated at " + std::string(path) + " = " +
             numberText(std::exp(mid));
    }
    if (*e < wanted) {
      lo = mid;
      eLo = *e;
    } else {
      hi = mid;
      eHi = *e;
    }
  }
  const bool low = std::fabs(eLo - wanted) <= std::fabs(eHi - wanted);
  const double reached = low ? eLo : eHi;
  if (!(std::fabs(reached - wanted) <= kElasticityTolerance)) {
    return "an elasticity of " + numberText(wanted) + " cannot be met: it jumps from " +
           numberText(eLo) + " to " + numberText(eHi) + " at " + path + " = " +
           numberText(std::exp(lo));
  }
  const double value = std::exp(low ? lo : hi);
  key->setNumber(economy, value);
  if (economy.calibratedFromIncomes()) {
    if (const std::string why = calibrateEconomySkills(economy); !why.empty()) {
      return why;
    }
  }
  // The record, once the parameter and the skills it reads are set.
  const std::string name = economy.schedule.given() ? economy.schedule.name
                           : economy.calibratedFromIncomes()
                               ? economy.skills.calibrationSchedule.name
                               : std::string();
  economy.preferences.elasticity = ElasticityCalibration{true, path, value, reached, name};
  return "";
}

std::string meetTargets(Economy& economy, std::string& key) {
  key = "preferences.target_elasticity";
  if (std::string why = meetElasticityTarget(economy); !why.empty()) {
    return why;
  }
  key = "participation.target_employment";
  return meetEmploymentTarget(economy);
}

}  // namespace optimal_tax
