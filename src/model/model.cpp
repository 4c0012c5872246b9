/*
 * Builds the model from a validated economy record: preferences, criterion, masses, weights, and a
 * participation margin only where the economy has one.
 */
#include "model/model.hpp"

#include "model/log_leisure_preferences.hpp"
#include "model/type_masses.hpp"

namespace optimal_tax {

Model::Model(const Economy& economy)
    : preferences(makePreferences(economy.preferences)),
      criterion(makeSocialWelfare(economy.welfare)),
      masses(typeMasses(economy)),
      welfareWeights(optimal_tax::welfareWeights(economy)),
      participation(economy.participationMargin()
                        ? std::make_shared<ParticipationMargin>(economy.participation)
                        : nullptr) {}

Model Model::builtIn() {
  Model model;
  // Masses and weights stay empty, so each is 1.
  model.preferences = std::make_shared<LogLeisurePreferences>(Economy::builtIn().preferences);
  model.criterion = sumOfUtilities();
  return model;
}

void Model::useSkills(const Economy& economy, const SkillTable& n) {
  // Other rules keep the weights set at construction.
  if (economy.welfare.criterion == WelfareCriterion::Weighted &&
      economy.welfare.weightsRule == WeightsRule::SkillPower) {
    welfareWeights = optimal_tax::welfareWeights(economy, n);
  }
}

}  // namespace optimal_tax
