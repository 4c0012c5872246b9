// Worker preferences and the feasibility of a bundle.
//
// Every worker has utility u(c, l) = ln c + beta ln(1 - l) of consumption c
// and hours l (a share of the time endowment 1); beta is the weight of
// leisure. A worker of skill n earning pre-tax income z works l = z / n
// hours. On a flat-tax budget line c = q l + g (net wage q, grant g) the best
// hours are l = (q - beta g) / ((1 + beta) q), or none when that is negative.
// A bundle is feasible when its hours lie within 0..max_hours and its
// consumption is at least min_consumption.
#pragma once

#include "model/economy.hpp"

namespace optimal_tax {

struct Preferences {
  double leisureWeight = 1.0;
  double maxHours = 0.99;
  double minConsumption = 0.01;
  PreferenceForm form = PreferenceForm::LogLeisure;
  double consumptionCurvature = 1.0;  // gamma
  double labourElasticity = 0.5;      // e
  double labourWeight = 1.0;

  Preferences() = default;
  explicit Preferences(const PreferenceOptions& options)
      : leisureWeight(options.leisureWeight),
        maxHours(options.maxHours),
        minConsumption(options.minConsumption),
        form(options.form),
        consumptionCurvature(options.consumptionCurvature),
        labourElasticity(options.labourElasticity),
        labourWeight(options.labourWeight) {}
  bool logLeisure() const { return form == PreferenceForm::LogLeisure; }
};

// The two parts of the isoelastic utility and their first two derivatives:
// U(c) = (c^(1-gamma) - 1)/(1-gamma) (ln c at gamma = 1), U' = c^-gamma,
// U'' = -gamma c^(-gamma-1); v(l) = w l^(1+1/e)/(1+1/e), v' = w l^(1/e),
// v'' = (w/e) l^(1/e - 1).
struct SmoothTerms {
  double value;
  double slope;
  double curvature;
};
SmoothTerms consumptionTerms(double consumption, const Preferences& preferences);
SmoothTerms labourTerms(double hours, const Preferences& preferences);

// U^-1(x), the consumption whose utility is x, with its first two
// derivatives G' = 1/U'(G) = G^gamma and G'' = gamma G^(2 gamma - 1);
// false where x is beyond U's range.
bool inverseConsumptionUtility(double x, const Preferences& preferences, SmoothTerms& terms);

// log-leisure: ln c + beta ln(1 - l), the two logarithms taken separately,
// ln c first; isoelastic: U(c) - v(l).
double utility(double consumption, double hours, const Preferences& preferences);

// Hours a worker of the given skill needs to earn the pre-tax income: z / n.
inline double hoursFor(double income, double skill) {
  return income / skill;
}

// Hours chosen with net wage q and lump-sum grant g: (q - beta g) / ((1 + beta) q),
// replaced by 0 when strictly negative. No upper limit is applied.
double laborSupply(double netWage, double grant, double leisureWeight);

// The feasibility rule, shared by every stage that values bundles: hours
// within 0..max_hours and consumption at least min_consumption (all
// boundaries themselves feasible).
inline bool isFeasible(double consumption, double hours, const Preferences& preferences) {
  return !(hours < 0.0 || hours > preferences.maxHours || consumption < preferences.minConsumption);
}

// Utility of bundle (c, z) to a worker of skill n, or kInfeasible when it is
// not feasible for that worker. No logarithm is taken of an infeasible bundle.
double bundleUtility(double consumption, double income, double skill,
                     const Preferences& preferences);

}  // namespace optimal_tax
