// The model of an economy, built once from its record and handed to every
// stage: the workers' preferences, the government's criterion, the types'
// population masses and the weights of the welfare sum.
#pragma once

#include <memory>

#include "model/economy.hpp"
#include "model/participation_margin.hpp"
#include "model/preferences.hpp"
#include "model/tables.hpp"
#include "model/welfare_criterion.hpp"

namespace optimal_tax {

struct Model {
  std::shared_ptr<const Preferences> preferences;
  std::shared_ptr<const SocialWelfare> criterion;
  PerType masses;          // m_i; empty when every mass is 1
  PerType welfareWeights;  // w_i; empty when every weight is 1
  // Whether to work at all; null when every worker works.
  std::shared_ptr<const ParticipationMargin> participation;

  Model() = default;
  // The economy must have passed validate().
  explicit Model(const Economy& economy);
  // The built-in economy's: log-leisure preferences and the sum of
  // utilities over types of equal mass, built without asking the economy
  // record, so that a program that runs only the built-in economy holds
  // no other form of preferences or criterion.
  static Model builtIn();

  // Once the skills are known: the welfare weights of a rule that rests on
  // them (welfare.weights_rule = "skill-power").
  void useSkills(const Economy& economy, const SkillTable& n);

  double mass(TypeIndex i) const {
    return masses.empty() ? 1.0 : masses[static_cast<std::size_t>(i)];
  }
  // The fewest hours that count as work (participation.min_hours; none
  // without the margin): a bundle that would ask a type for fewer is beyond
  // its reach, for it could take that income only by not working.
  double leastHours() const { return participation ? participation->minHours : 0.0; }
  double welfareWeight(TypeIndex i) const {
    return welfareWeights.empty() ? 1.0 : welfareWeights[static_cast<std::size_t>(i)];
  }
};

}  // namespace optimal_tax
