// Preferences without an income effect on hours:
//
//     u = U(c - v(l)),
//
// U of constant relative risk aversion gamma (`consumption_curvature`, ln at
// 1) and v the power disutility of hours with elasticity e
// (`labour_elasticity`) and weight w (`labour_weight`); see
// model/power_utility.hpp. Hours depend on the net wage alone: on the budget
// c = g + q l the worker maximises q l - v(l), so w l^(1/e) = q and
// l = (q / w)^e whatever the grant, within the hours that keep consumption
// at its floor and max_hours. The wedge is 1 - v'(z/n) / n: U' cancels from
// the marginal rate of substitution.
//
// The relaxation's level is the money-metric utility x = c - v(z/n) = U^-1(u).
// Consumption C(x, z) = x + v(z/n) is convex (v is), and type i's downward
// constraint, U(x_i) >= U(c_{i-1} - v(z_{i-1}/n_i)), is
//
//     x_i - x_{i-1} + v(z_{i-1}/n_i) - v(z_{i-1}/n_{i-1}) >= 0,
//
// whose gap is concave in z (the skill below is the smaller): its feasible
// set is convex. The objective W(U(x)) is concave, W and U concave and
// increasing. So the relaxation stays a convex problem, and an answer that
// passes the full problem's check is its global optimum. Maximin's least
// utility is the least level, U being increasing. The upward constraints
// compare the level too, which is defined for every bundle.
//
// A bundle whose consumption does not cover the money cost of its hours
// (x <= 0) has no utility where U is not defined there (gamma > 0): it is
// worth minus infinity.
#pragma once

#include "model/preferences.hpp"

namespace optimal_tax {

class NoIncomeEffectPreferences final : public Preferences {
 public:
  explicit NoIncomeEffectPreferences(const PreferenceOptions& options)
      : Preferences(options),
        consumption_{options.consumptionCurvature},
        labour_{options.labourElasticity, options.labourWeight} {}

  double utility(double consumption, double hours) const override;
  bool separable() const override { return false; }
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
  bool logConsumption() const override { return false; }
  const char* elasticityKey() const override { return nullptr; }
  double levelOf(double consumption, double hours) const override;
  bool consumptionAtLevel(double level, double z, double n, ConsumptionTerms& terms) const override;
  bool mimicGap(double z, double below, double above, MimicGap& gap) const override;
  SmoothTerms utilityOfLevel(double level) const override;

 private:
  ConsumptionUtility consumption_;
  HoursDisutility labour_;
};

}  // namespace optimal_tax
