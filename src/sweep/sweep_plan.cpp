#include "sweep/sweep_plan.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "files/message_text.hpp"
#include "schedule/income_calibration.hpp"
#include "sweep/elasticity_target.hpp"

namespace optimal_tax {

namespace {

std::string shown(double value) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.10g", value);
  return buffer;
}

// "a,b,c" or "from:to:step" as numbers; the reason when it is neither.
std::optional<std::string> parseValues(const std::string& text, std::vector<double>& values) {
  auto number = [](const std::string& word, double& out) {
    char* end = nullptr;
    out = std::strtod(word.c_str(), &end);
    return !word.empty() && end == word.c_str() + word.size() && std::isfinite(out);
  };
  if (text.find(':') != std::string::npos) {
    const std::size_t first = text.find(':');
    const std::size_t second = text.find(':', first + 1);
    double from = 0.0;
    double to = 0.0;
    double step = 0.0;
    if (second == std::string::npos || !number(text.substr(0, first), from) ||
        !number(text.substr(first + 1, second - first - 1), to) ||
        !number(text.substr(second + 1), step)) {
      return "a range is FROM:TO:STEP, three numbers";
    }
    if (!(step > 0.0) || to < from) {
      return "the range " + quotedValue(text) + " is empty: it needs FROM <= TO and STEP > 0";
    }
    const double count = std::floor((to - from) / step + 1e-9);
    if (count > 10000) {
      return "the range " + quotedValue(text) + " has more than 10,001 values";
    }
    // Each value as it would be typed: from + k step, read back from twelve
    // significant digits, so that 0.2:0.8:0.05 gives 0.7 and not
    // 0.69999999999999996.
    for (long k = 0; k <= static_cast<long>(count); ++k) {
      char typed[32];
      std::snprintf(typed, sizeof typed, "%.12g", from + static_cast<double>(k) * step);
      values.push_back(std::strtod(typed, nullptr));
    }
    return std::nullopt;
  }
  if (text.empty()) {
    return std::string("no values given");
  }
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    double value = 0.0;
    if (!number(text.substr(at, comma - at), value)) {
      return "a list is numbers separated by commas; " + quotedValue(text.substr(at, comma - at)) +
             " is not a number";
    }
    values.push_back(value);
    at = comma + 1;
  }
  return std::nullopt;
}

}  // namespace

std::string SweepPlan::name() const {
  return key->path() + (entry > 0 ? "." + std::to_string(entry) : "");
}

Economy economyWith(const Economy& base, const SweepPlan& plan, double value) {
  Economy economy = base;
  if (plan.entry == 0) {
    plan.key->setNumber(economy, value);
  } else {
    std::vector<double> list = plan.key->list(economy);
    list[plan.entry - 1] = value;
    plan.key->setList(economy, list);
  }
  // Skills read back from incomes are read with the economy's preferences
  // and window: a value that changes either reads them again (a failure is
  // the validation's to report).
  const std::string section = plan.key->section;
  if (economy.calibratedFromIncomes() &&
      (section == "preferences" || plan.key->path() == "skills.kink_window")) {
    calibrateEconomySkills(economy);
  }
  // The targets are met again for each value (one that cannot be leaves
  // its parameter as it was).
  if ((economy.participation.targetEmployment != 0.0 ||
       economy.preferences.targetElasticity != 0.0) &&
      economy.validate() == std::nullopt) {
    std::string key;
    meetTargets(economy, key);
  }
  return economy;
}

namespace {

// "schedule.rates.2": the list key and the entry, or none.
const EconomyKey* listEntry(const std::string& name, std::size_t& entry) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot + 1 == name.size() ||
      name.find_first_not_of("0123456789", dot + 1) != std::string::npos || name.size() - dot > 8) {
    return nullptr;
  }
  const EconomyKey* key = findEconomyKey(name.substr(0, dot));
  if (key == nullptr || key->kind != EconomyKey::Kind::NumberList) {
    return nullptr;
  }
  entry = static_cast<std::size_t>(std::stoul(name.substr(dot + 1)));
  return key;
}

}  // namespace

SweepPlanResult parseSweep(const std::string& argument, const Economy& base) {
  SweepPlanResult result;
  const std::size_t equals = argument.find('=');
  if (equals == std::string::npos) {
    result.error =
        "a sweep is KEY=FROM:TO:STEP or KEY=v1,v2,...; " + quotedValue(argument) + " has no =";
    return result;
  }
  const std::string name = argument.substr(0, equals);
  result.plan.key = findEconomyKey(name);
  result.plan.withSchedule = base.schedule.given();
  result.plan.withParticipation = base.participationMargin();
  const bool byEntry = result.plan.key == nullptr;
  if (byEntry) {
    result.plan.key = listEntry(name, result.plan.entry);
  }
  if (byEntry && result.plan.key != nullptr) {
    const std::size_t size = result.plan.key->list(base).size();
    if (result.plan.entry < 1 || result.plan.entry > size) {
      result.error = name + ": " + result.plan.key->path() + " has " + std::to_string(size) +
                     " entries, counted from 1";
      return result;
    }
  }
  if (result.plan.key == nullptr) {
    result.error = "no key " + quotedValue(name) +
                   " to sweep; keys are named as section.key, such as "
                   "skills.log_sd";
    return result;
  }
  const EconomyKey& key = *result.plan.key;
  if (!key.numeric() && result.plan.entry == 0) {
    result.error = name + " is not a number and cannot be swept";
    return result;
  }
  if (auto error = parseValues(argument.substr(equals + 1), result.plan.values)) {
    result.error = *error;
    return result;
  }
  // Whether the swept economy reads the key (a file's types are read once
  // they are given).
  const double first = result.plan.values.front();
  const Economy swept = key.withinBounds(first) ? economyWith(base, result.plan, first) : base;
  if (const std::string unread = key.notRead(swept); !unread.empty()) {
    result.error = name + " " + unread + "; the economy would not read it";
    return result;
  }
  for (double value : result.plan.values) {
    if (key.kind == EconomyKey::Kind::WholeNumber && value != std::round(value)) {
      result.error = name + " takes whole numbers; " + shown(value) + " is not one";
      return result;
    }
    // The key's own range first: a whole number far beyond it must not
    // reach the record's int.
    if (!key.withinBounds(value)) {
      result.error = name + " = " + shown(value) + ": " + key.boundsMessage();
      return result;
    }
    const auto invalid = economyWith(base, result.plan, value).validate();
    if (invalid && invalid->key == key.path()) {
      result.error = name + " = " + shown(value) + ": " + invalid->message;
      return result;
    }
  }
  return result;
}

}  // namespace optimal_tax
