// The optimal-tax problem itself, solved directly.
//
// Choose every type's bundle (c_i, z_i) to maximise the welfare criterion
//
//     W = sum_i w_i W(u_i(c_i, z_i)),
//
// with the welfare weights w_i (the type's mass m_i, times its social weight
// for the weighted criterion) and u_i the type's utility in the economy's
// form of preferences, or for maximin W = min_i u_i, written with an
// epigraph variable t: maximise t subject to u_i(c_i, z_i) >= t for every i;
// subject to
//
//     sum_i m_i (z_i - c_i) = R                  (the budget: R is what the best flat
//                                                tax raised),
//     u_i(c_i, z_i) >= u_i(c_{i-1}, z_{i-1})     (type i does not envy the type below),
//     u_i(c_i, z_i) >= u_i(c_{i+1}, z_{i+1})     (nor the type above, where it
//                                                could earn that bundle at all),
//     z_i <= z_{i+1}                             (income rises with skill),
//     0 <= z_i <= max_hours n_i,  c_i >= min_consumption.
//
// The reform that harms nobody turns the problem around: maximise the
// revenue sum_i m_i (z_i - c_i) subject to every type at least as well off
// as under a schedule in force, u_i(c_i, z_i) >= u_i^S, and the same
// incentive, monotonicity and bound constraints (levelFloors given). The
// multiplier nu_i of type i's floor is the revenue one more unit of its
// utility costs: the weight of type i's utility at which the reform's
// allocation is the optimum.
//
// This is the second-best optimum: the best a government can do that sees
// incomes but not skills. Without the incentive and monotonicity constraints
// it is the first-best: what a government that could see skills would do,
// an upper bound on every incentive-compatible schedule.
#pragma once

#include "model/economy.hpp"
#include "model/model.hpp"
#include "model/tables.hpp"

namespace optimal_tax {

struct ScheduleProblem {
  SkillTable n;
  // The preferences, the criterion, the masses m_i and the welfare weights w_i.
  Model model = Model(Economy::builtIn());
  // The revenue the schedule must raise: what the best flat tax's allocation
  // raised. Its grant balances the economy's requirement N * revenue_per_type,
  // so the two agree up to the grant search's tolerance; holding the optimum
  // to the flat tax's own figure compares the schedules on the same budget.
  double flatTaxRevenue = 0.0;
  bool incentiveCompatible = true;  // false: the first-best problem
  // The reform: each type's least utility level (the relaxation's level,
  // model/preferences.hpp), 1..N; empty for the optimum.
  PerType levelFloors;

  int typeCount() const { return static_cast<int>(n.size()) - 1; }
  const Preferences& preferences() const { return *model.preferences; }
  const SocialWelfare& criterion() const { return *model.criterion; }
  // Whether the objective is the least utility, held by an epigraph variable.
  bool leastUtility() const { return !reform() && !model.criterion->sumsOverTypes(); }
  // Whether this is the reform that harms nobody.
  bool reform() const { return !levelFloors.empty(); }
  double mass(TypeIndex i) const { return model.mass(i); }
  double welfareWeight(TypeIndex i) const { return model.welfareWeight(i); }
};

}  // namespace optimal_tax
