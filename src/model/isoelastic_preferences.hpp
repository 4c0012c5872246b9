// Isoelastic preferences: u = U(c) - v(l), with U of constant relative risk
// aversion gamma (`consumption_curvature`) and v the power disutility of
// hours with elasticity e (`labour_elasticity`) and weight w
// (`labour_weight`); see model/power_utility.hpp.
//
// On the budget c = q l + g the worker's hours solve q U'(q l + g) = v'(l)
// within the hours that keep consumption at its floor and max_hours, or sit
// at a corner. The wedge is 1 - v'(z/n) / (n U'(c)). For the relaxation the
// level is u itself: C(u, z) = G(u + v(z/n)), G = U^-1 convex and increasing
// and v convex, so C is convex; type i's downward constraint has the gap
// v(z/n_i) - v(z/n_{i-1}), concave in z. Every bundle has a utility (hours
// are not a share of a day), so the upward constraints compare u itself.
#pragma once

#include "model/preferences.hpp"

namespace optimal_tax {

class IsoelasticPreferences final : public Preferences {
 public:
  explicit IsoelasticPreferences(const PreferenceOptions& options)
      : Preferences(options),
        consumption_{options.consumptionCurvature},
        labour_{options.labourElasticity, options.labourWeight} {}

  double utility(double consumption, double hours) const override;
  bool separable() const override { return true; }
  double consumptionPart(double consumption) const override;
  double hoursPart(double hours) const override;
  void takeMovedBundleParts(const MovedBundle& bundle, MovedBundleParts& parts) const override;
  bool utilityTerms(double c, double z, double n, UtilityTerms& terms) const override;
  bool comparedUtility(double c, double z, double n, UtilityTerms& terms) const override;
  LinearBudgetChoice chooseOnLinearBudget(double rate, double grant, double skill) const override;
  void chooseOnLinearBudget(double rate, double grant, const std::vector<double>& n,
                            LinearBudgetChoices& choices) const override;
  std::optional<double> wedge(double c, double z, double n) const override;
  std::optional<double> skillChoosingOnLine(double keep, double c, double z) const override;
  bool logConsumption() const override { return consumption_.curvature == 1.0; }
  const char* elasticityKey() const override { return "preferences.consumption_curvature"; }
  double levelOf(double consumption, double hours) const override;
  bool consumptionAtLevel(double level, double z, double n, ConsumptionTerms& terms) const override;
  bool mimicGap(double z, double below, double above, MimicGap& gap) const override;
  SmoothTerms utilityOfLevel(double level) const override { return SmoothTerms{level, 1.0, 0.0}; }

 private:
  ConsumptionUtility consumption_;
  HoursDisutility labour_;
};

}  // namespace optimal_tax
