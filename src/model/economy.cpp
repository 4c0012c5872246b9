/*
 * Parses where an elasticity is targeted, merges a sample's rows by skill, checks every key the
 * economy reads against its bounds and then its condition, and derives the type count, the
 * flat-rate grid and the revenue requirement from the options. validate stops at the first problem
 * it meets, in key-list order.
 */
#include "model/economy.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "model/economy_keys.hpp"

namespace optimal_tax {

std::optional<ElasticityPoint> elasticityPoint(const std::string& text) {
  // A leading 'p' marks a percentile; the rest is read as the number.
  const bool percentile = !text.empty() && text.front() == 'p';
  const std::string number = percentile ? text.substr(1) : text;
  // The character filter rejects forms strtod would still accept, such as "inf", "nan" or leading
  // spaces.
  if (number.empty() || number.find_first_not_of("0123456789.eE+-") != std::string::npos) {
    return std::nullopt;
  }
  char* end = nullptr;
  const double value = std::strtod(number.c_str(), &end);
  // Trailing text fails: for "1e" strtod stops after the 1.
  if (end != number.c_str() + number.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  // "p0" and "p100" are rejected, as is an income of 0.
  if (percentile ? !(value > 0.0 && value < 100.0) : !(value > 0.0)) {
    return std::nullopt;
  }
  return ElasticityPoint{percentile, value};
}

SkillSample mergedSample(std::vector<WeightedSkill> rows) {
  // A stable sort keeps equal skills in the order they came, so their weights are added in that
  // order and the sum has the same bits on every run.
  std::stable_sort(rows.begin(), rows.end(), [](const WeightedSkill& x, const WeightedSkill& y) {
    return x.skill < y.skill;
  });
  SkillSample sample;
  for (const WeightedSkill& row : rows) {
    // After sorting, equal skills sit side by side, so comparing with the last kept skill is
    // enough to merge them.
    if (!sample.skills.empty() && sample.skills.back() == row.skill) {
      sample.weights.back() += row.weight;
    } else {
      sample.skills.push_back(row.skill);
      sample.weights.push_back(row.weight);
    }
  }
  return sample;
}

namespace {

// Whether the key's value lies within its bounds; why not otherwise.
std::optional<std::string> boundsProblem(const EconomyKey& key, const Economy& economy) {
  switch (key.kind) {
    case EconomyKey::Kind::WholeNumber:
    case EconomyKey::Kind::Number:
      if (!key.withinBounds(key.number(economy))) {
        return key.boundsMessage();
      }
      break;
    case EconomyKey::Kind::Choice: {
      const int index = key.choice(economy);
      // A choice index outside the list of choices fails.
      if (index < 0 || index >= static_cast<int>(key.choices.size())) {
        return "must be " + key.rangeText();
      }
      break;
    }
    case EconomyKey::Kind::Text:
    case EconomyKey::Kind::Name:
      break;
    case EconomyKey::Kind::NumberList: {
      const std::vector<double>& values = key.list(economy);
      // Entries are counted from 1 in the message.
      for (std::size_t k = 0; k < values.size(); ++k) {
        if (!key.withinBounds(values[k])) {
          return key.boundsMessage() + "; entry " + std::to_string(k + 1) + " is " +
                 numberText(values[k]);
        }
      }
      break;
    }
  }
  return std::nullopt;
}

}  // namespace

// Every key the economy reads, in the order of the list: first its bounds,
// then its condition (which may rest on keys listed before it).
std::optional<EconomyError> Economy::validate() const {
  for (const EconomyKey& key : economyKeys()) {
    // A key that gives a reason for not being read is not checked.
    if (!key.notRead(*this).empty()) {
      continue;
    }
    if (auto problem = boundsProblem(key, *this)) {
      return EconomyError{key.path(), *problem};
    }
    // The condition runs only after the bounds pass, so it may rely on the value lying in range.
    if (key.checkCondition != nullptr) {
      if (auto problem = key.checkCondition(*this)) {
        return EconomyError{key.path(), *problem};
      }
    }
  }
  return std::nullopt;
}

int Economy::typeCount() const {
  // Levels take precedence, then a file with types 0, then the types given.
  if (skillsFromLevels()) {
    return static_cast<int>(skills.levels.size());
  }
  if (skillsFromFile() && skills.types == 0) {
    return static_cast<int>(skills.sample.skills.size());
  }
  return skills.types;
}

long Economy::firstRateIndex() const {
  // Rounding lands a quotient a hair off a whole number, as decimal steps give, on that whole
  // number.
  return std::lround(flatTax.rateFrom / flatTax.rateStep);
}

long Economy::lastRateIndex() const {
  return std::lround(flatTax.rateTo / flatTax.rateStep);
}

double Economy::rateAt(int row) const {
  // Each rate is rebuilt from its whole k, so no error builds up along the grid: first k 10, step
  // 0.01 and row 3 give 13 * 0.01.
  return static_cast<double>(firstRateIndex() + row) * flatTax.rateStep;
}

int Economy::reportedPairs() const {
  const int n = typeCount();
  // The built-in 100 types give 93 pairs; 2 types give round(1.86) = 2, clamped to 1.
  const int pairs = static_cast<int>(std::lround(0.93 * n));
  return pairs < 1 ? 1 : (pairs > n - 1 ? n - 1 : pairs);
}

double Economy::requiredRevenue() const {
  // The count of types, not the sum of the masses, multiplies the per-type revenue.
  return static_cast<double>(typeCount()) * government.revenuePerType;
}

}  // namespace optimal_tax
