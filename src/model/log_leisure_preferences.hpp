// Log-leisure preferences: u = ln c + beta ln(1 - l), hours a share of the
// day (beta the weight of leisure, `leisure_weight`).
//
// On the budget c = q l + g (net wage q = (1 - t) n, grant g) the best hours
// are l = (q - beta g) / ((1 + beta) q), or none when that is negative; no
// limit is applied here (the flat tax judges the bundle's feasibility). The
// wedge is 1 - beta c / (n - z). For the relaxation the level is u itself:
// C(u, z) = exp(u - beta ln(1 - z/n)) is convex, and type i's downward
// constraint has the gap beta ln(1 - z/n_{i-1}) - beta ln(1 - z/n_i).
// The upward constraints compare exp(u) = c (1 - z/n)^beta, taken as 0 where
// z >= n: a bundle a type could not earn in a whole day is worth nothing to it.
#pragma once

#include "model/preferences.hpp"

namespace optimal_tax {

// Hours chosen with net wage q and lump-sum grant g: (q - beta g) / ((1 + beta) q),
// replaced by 0 when strictly negative. No upper limit is applied.
double laborSupply(double netWage, double grant, double leisureWeight);

// The closed-form choice at rate t and grant g for skill n.
LinearBudgetChoice logLeisureChoice(double rate, double grant, double skill, double leisureWeight);

class LogLeisurePreferences final : public Preferences {
 public:
  explicit LogLeisurePreferences(const PreferenceOptions& options)
      : Preferences(options), beta_(options.leisureWeight) {}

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
  bool logConsumption() const override { return true; }
  const char* elasticityKey() const override { return "preferences.leisure_weight"; }
  double levelOf(double consumption, double hours) const override;
  bool consumptionAtLevel(double level, double z, double n, ConsumptionTerms& terms) const override;
  bool mimicGap(double z, double below, double above, MimicGap& gap) const override;
  SmoothTerms utilityOfLevel(double level) const override { return SmoothTerms{level, 1.0, 0.0}; }

 private:
  double beta_;
};

}  // namespace optimal_tax
