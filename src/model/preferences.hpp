// Worker preferences: one type that every stage of the computation calls.
//
// A worker of skill n who earns pre-tax income z works l = z / n hours and
// consumes c. Each form of preferences (log-leisure, isoelastic, no income
// effect; one file each) is a subclass of Preferences that answers, for such
// a worker:
//   - u(c, z) and its first and second derivatives in c and z;
//   - a rising transform of u that stays defined for every bundle, which the
//     optimum's upward incentive constraints compare;
//   - the best choice on a linear budget c = g + (1 - t) n l, with the hours
//     bound and the consumption floor (corners included);
//   - the wedge 1 - MRS, MRS = -u_z / u_c, at a bundle;
//   - for the optimum's convex relaxation: a utility level x (u itself, or a
//     rising function of it), the consumption C(x, z) that reaches it with
//     its derivatives, the gap that makes type i's downward incentive
//     constraint the row x_i - x_{i-1} + gap(z_{i-1}) >= 0, and u as a
//     function of x;
//   - whether u is the sum of a consumption part and an hours part, which
//     lets the refinement's tables share terms between bundles.
// No stage asks which form it has.
//
// A bundle is feasible when its hours lie within 0..max_hours and its
// consumption is at least min_consumption; these limits are the same for
// every form.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "model/economy.hpp"
#include "model/moved_bundle_parts.hpp"
#include "model/power_utility.hpp"

namespace optimal_tax {

// u and its derivatives in c and z at one bundle, for one skill.
struct UtilityTerms {
  double value;
  double dc;
  double dz;
  double dcc;
  double dcz;
  double dzz;
};

// C(x, z), the consumption that gives utility level x at income z, with its
// derivatives in x and z.
struct ConsumptionTerms {
  double value;
  double dx;
  double dz;
  double dxx;
  double dxz;
  double dzz;
};

// The gap in a downward incentive row and its derivatives in the lower
// type's income z.
struct MimicGap {
  double value;
  double dz;
  double dzz;
};

// What a worker does on a linear budget.
struct LinearBudgetChoice {
  double hours = 0.0;
  double income = 0.0;
  double consumption = 0.0;
};

// What every type does on one linear budget, by type 1..N (entry 0 unused):
// the table a flat tax's revenue, feasibility and welfare are read from.
struct LinearBudgetChoices {
  std::vector<double> hours;
  std::vector<double> income;
  std::vector<double> consumption;

  explicit LinearBudgetChoices(int typeCount = 0)
      : hours(static_cast<std::size_t>(typeCount) + 1, 0.0),
        income(hours.size(), 0.0),
        consumption(hours.size(), 0.0) {}
  int typeCount() const { return static_cast<int>(hours.size()) - 1; }
  void set(std::size_t i, const LinearBudgetChoice& choice) {
    hours[i] = choice.hours;
    income[i] = choice.income;
    consumption[i] = choice.consumption;
  }
};

class Preferences {
 public:
  explicit Preferences(const PreferenceOptions& options)
      : maxHours(options.maxHours), minConsumption(options.minConsumption), options_(options) {}
  virtual ~Preferences() = default;
  Preferences(const Preferences&) = delete;
  Preferences& operator=(const Preferences&) = delete;

  // The limits of a feasible bundle.
  const double maxHours;
  const double minConsumption;
  // The parameters the form was built from.
  const PreferenceOptions& options() const { return options_; }

  // u(c, l) of a feasible bundle.
  virtual double utility(double consumption, double hours) const = 0;

  // Whether u(c, l) = consumptionPart(c) + hoursPart(l), bit for bit.
  virtual bool separable() const = 0;
  virtual double consumptionPart(double consumption) const = 0;
  virtual double hoursPart(double hours) const = 0;
  // The parts of a moved bundle, remembered between rebuilds
  // (model/moved_bundle_parts.hpp); only for separable preferences.
  virtual void takeMovedBundleParts(const MovedBundle& bundle, MovedBundleParts& parts) const = 0;

  // u at (c, z) for skill n with its derivatives; false outside the domain
  // (the solver then shortens its step).
  virtual bool utilityTerms(double c, double z, double n, UtilityTerms& terms) const = 0;
  // A rising function of u with its derivatives, defined for every bundle
  // (a bundle a type cannot earn is worth its least value to it).
  virtual bool comparedUtility(double c, double z, double n, UtilityTerms& terms) const = 0;

  // The best hours, income and consumption at rate t and grant g for skill n.
  virtual LinearBudgetChoice chooseOnLinearBudget(double rate, double grant,
                                                  double skill) const = 0;
  // The same for every type of the skill table n (1..N) at once, into choices
  // (sized for them): one call for a whole budget, each type's choice as above.
  virtual void chooseOnLinearBudget(double rate, double grant, const std::vector<double>& n,
                                    LinearBudgetChoices& choices) const = 0;

  // 1 - MRS at bundle (c, z) for a type of skill n that works; none where it
  // is not defined (the whole day worked, or consumption at zero).
  virtual std::optional<double> wedge(double c, double z, double n) const = 0;
  // The choice on a line read backwards: the skill whose best bundle on a
  // budget line of slope keep = 1 - t through (c, z) is that bundle, the root
  // in n of 1 - wedge(c, z, n) = keep; none where no skill has it (keep or z
  // not positive, c below what the form takes).
  virtual std::optional<double> skillChoosingOnLine(double keep, double c, double z) const = 0;

  // Whether consumption enters utility as ln c added to the rest, so that
  // raising every consumption by a factor raises every utility by its log.
  virtual bool logConsumption() const = 0;

  // The key a target elasticity of taxable income sets (the parameter that
  // moves it most directly), or null where the elasticity is a parameter of
  // the form already.
  virtual const char* elasticityKey() const = 0;

  // The relaxation's utility level of a bundle, x(c, l).
  virtual double levelOf(double consumption, double hours) const = 0;
  virtual bool consumptionAtLevel(double level, double z, double n,
                                  ConsumptionTerms& terms) const = 0;
  // gap(z) = x_{i-1}-type's level of its own bundle less the higher type's
  // level of it, as the row x_i - x_{i-1} + gap >= 0 needs.
  virtual bool mimicGap(double z, double below, double above, MimicGap& gap) const = 0;
  // u as a function of the level x, with its derivatives.
  virtual SmoothTerms utilityOfLevel(double level) const = 0;

 private:
  PreferenceOptions options_;
};

// The downward gap of a form whose hours cost v(l) alone, whatever
// consumption is (the isoelastic and no-income-effect forms): v(z/above) -
// v(z/below) with its derivatives in z; false below zero income.
bool hoursCostGap(const HoursDisutility& v, double z, double below, double above, MimicGap& gap);

// The preferences of the options' form, built once and shared.
std::shared_ptr<const Preferences> makePreferences(const PreferenceOptions& options);

// Hours a worker of the given skill needs to earn the pre-tax income: z / n.
inline double hoursFor(double income, double skill) {
  return income / skill;
}

// The income of hours l within the bound at skill n: z = n l, taken down to
// the double below where z / n would round above max_hours, so that a type
// at the max_hours corner stays feasible when its hours are recomputed from
// its income. Hours beyond the bound are left as they are (the bundle is
// infeasible either way).
double incomeWithinHours(double hours, double skill, double maxHours);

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
