#include "model/type_masses.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "distributions/type_bands.hpp"

namespace optimal_tax {

namespace {

// The relative weights an economy gives its types, or none.
const std::vector<double>* givenWeights(const Economy& economy) {
  if (economy.skillsFromLevels() && !economy.skills.weights.empty()) {
    return &economy.skills.weights;
  }
  if (economy.skillsFromFile() && economy.skills.types == 0) {
    return &economy.skills.sample.weights;
  }
  return nullptr;
}

bool allEqualMasses(const PerType& masses) {
  for (std::size_t i = 2; i < masses.size(); ++i) {
    if (masses[i] != masses[1]) {
      return false;
    }
  }
  return true;
}

bool allEqual(const std::vector<double>& values) {
  for (double v : values) {
    if (v != values.front()) {
      return false;
    }
  }
  return true;
}

}  // namespace

PerType typeMasses(const Economy& economy) {
  if (economy.gradedTypes()) {
    // Each type's mass its band's, in units where they sum to N.
    const int types = economy.typeCount();
    const std::vector<TypeBand> bands = typeBands(types, true);
    PerType masses = perType(types);
    for (TypeIndex i = 1; i <= types; ++i) {
      masses[static_cast<std::size_t>(i)] = bands[static_cast<std::size_t>(i - 1)].width * types;
    }
    return allEqualMasses(masses) ? PerType{} : masses;
  }
  const std::vector<double>* weights = givenWeights(economy);
  const int types = economy.typeCount();
  if (weights == nullptr || weights->empty() || allEqual(*weights) ||
      static_cast<int>(weights->size()) != types) {
    return {};
  }
  double total = 0.0;
  for (double w : *weights) {
    total += w;
  }
  const double scale = static_cast<double>(types) / total;
  PerType masses = perType(types);
  for (TypeIndex i = 1; i <= types; ++i) {
    masses[static_cast<std::size_t>(i)] = (*weights)[static_cast<std::size_t>(i - 1)] * scale;
  }
  return masses;
}

std::vector<double> socialWeights(const Economy& economy, const SkillTable& n) {
  const WelfareOptions& welfare = economy.welfare;
  const int types = economy.typeCount();
  switch (welfare.weightsRule) {
    case WeightsRule::List:
      return welfare.weights;
    case WeightsRule::SkillPower: {
      if (static_cast<int>(n.size()) != types + 1) {
        // The skills are not known yet: equal weights hold the place, so
        // that whatever is sized by the weights is sized once.
        return std::vector<double>(static_cast<std::size_t>(types), 1.0);
      }
      std::vector<double> weights(static_cast<std::size_t>(types));
      for (TypeIndex i = 1; i <= types; ++i) {
        weights[static_cast<std::size_t>(i - 1)] = std::pow(n[i], welfare.weightsPower);
      }
      return weights;
    }
    case WeightsRule::Rank: {
      // Each type at the rank of its mass's midpoint in the population.
      const PerType masses = typeMasses(economy);
      std::vector<double> weights(static_cast<std::size_t>(types));
      double below = 0.0;
      for (TypeIndex i = 1; i <= types; ++i) {
        const double mass = weightOf(masses, i);
        weights[static_cast<std::size_t>(i - 1)] = 2.0 * (1.0 - (below + 0.5 * mass) / types);
        below += mass;
      }
      return weights;
    }
  }
  return {};
}

PerType welfareWeights(const Economy& economy, const SkillTable& n) {
  PerType masses = typeMasses(economy);
  const int types = economy.typeCount();
  if (economy.welfare.criterion != WelfareCriterion::Weighted) {
    return masses;
  }
  const std::vector<double> social = socialWeights(economy, n);
  if (static_cast<int>(social.size()) != types) {
    return masses;
  }
  const bool placeholder = economy.welfare.weightsRule == WeightsRule::SkillPower &&
                           static_cast<int>(n.size()) != types + 1;
  if (placeholder) {
    PerType weights = perType(types);
    for (TypeIndex i = 1; i <= types; ++i) {
      weights[static_cast<std::size_t>(i)] = weightOf(masses, i);
    }
    return weights;
  }
  // Social weights are relative: taken over the largest, then scaled to a
  // population mean of 1, so that weights of 1e-10 or 1e-300 are the same
  // criterion as weights of 1 (and a solver's tolerances mean the same for
  // both). Weights that average 1 already are kept as given, bit for bit.
  PerType weights = perType(types);
  double total = 0.0;
  for (TypeIndex i = 1; i <= types; ++i) {
    weights[static_cast<std::size_t>(i)] =
        weightOf(masses, i) * social[static_cast<std::size_t>(i - 1)];
    total += weights[static_cast<std::size_t>(i)];
  }
  if (total == static_cast<double>(types)) {
    return weights;
  }
  const double largest = *std::max_element(social.begin(), social.end());
  total = 0.0;
  for (TypeIndex i = 1; i <= types; ++i) {
    weights[static_cast<std::size_t>(i)] =
        weightOf(masses, i) * (social[static_cast<std::size_t>(i - 1)] / largest);
    total += weights[static_cast<std::size_t>(i)];
  }
  const double scale = static_cast<double>(types) / total;
  for (TypeIndex i = 1; i <= types; ++i) {
    weights[static_cast<std::size_t>(i)] *= scale;
  }
  return weights;
}

std::string weightsScaleProblem(const std::vector<double>& weights) {
  double total = 0.0;
  for (double w : weights) {
    total += w;
  }
  const double scale = static_cast<double>(weights.size()) / total;
  bool finite = std::isnormal(total) && std::isfinite(scale);
  for (std::size_t k = 0; finite && k < weights.size(); ++k) {
    const double mass = weights[k] * scale;
    finite = std::isfinite(mass) && mass > 0.0;
  }
  if (finite) {
    return "";
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.3g", total);
  return std::string("sum to ") + text +
         ", too small to be scaled in double precision; weights are relative: give them all "
         "in a larger unit";
}

double weightTotal(const PerType& weights, int typeCount) {
  if (weights.empty()) {
    return static_cast<double>(typeCount);
  }
  double total = 0.0;
  for (std::size_t i = 1; i < weights.size(); ++i) {
    total += weights[i];
  }
  return total;
}

}  // namespace optimal_tax
