// Signed implied weights: the welfare weights that make a schedule's
// allocation satisfy the optimum's first-order conditions, of either sign.
//
// The reform that harms nobody (schedule/schedule_in_force_figures.hpp)
// raises the most revenue with every type at least as well off as under the
// schedule; its floors' multipliers are at least zero. Here every type is
// held exactly as well off. In the relaxation's utility levels x
// (model/preferences.hpp) type i's level is fixed at x0_i, the level of its
// choice under the schedule, and the reform raises the most revenue
//     sum_i m_i (z_i - C_i(x0_i, z_i))
// under the adjacent incentive constraints
//     x_{i+1} - x_i + gap_i(z_i) >= 0       (i+1 does not take i's bundle)
//     x_i - x_{i+1} - gap_i(z_{i+1}) >= 0   (i does not take i+1's)
// With the levels fixed, each constrains one income: gap_i falls in z, so
// both read z_i <= zhat_i <= z_{i+1}, zhat_i the income at which the
// indifference curves of types i and i+1 through their choices cross (their
// choices lie on either side of it). Each type's income is its own
// first-best on its curve (C_z = 1, no wedge) held within
// [zhat_{i-1}, zhat_i], and the multipliers follow in closed form:
//     mu_i      = m_i (1 - C_z,i) / -gap_i'(z_i)      where z_i = zhat_i
//     mu'_{i-1} = m_i (C_z,i - 1) / -gap_{i-1}'(z_i)  where z_i = zhat_{i-1}
//     nu~_i     = m_i C_x,i + mu_i - mu_{i-1} + mu'_{i-1} - mu'_i
// (zero elsewhere; at zero income or the whole day worked the bound takes
// the wedge). nu~_i is the revenue one more unit of type i's level costs:
// negative where raising type i's utility would raise revenue, that is where
// the schedule's rates around type i lie beyond the top of their revenue
// curve. In utility units nu_i = nu~_i / (du/dx); the utility weight is
// lambda_i = nu_i / m_i and the marginal weight g_i = nu_i u_c,i / m_i, as
// for the reform that harms nobody. Where every floor of that reform binds
// the two reforms are one, and so are the weights.
//
// Types that share one bundle here share one weight with the type just
// above them: between their floors and the incentive constraints that meet
// at the bundle only the run's sum of nu is determined (weightsOfMultipliers
// below).
//
// With a participation margin a type's floor is on its expected utility,
// which the transfer to those out of work moves for every type at once; the
// weights are then not given.
#pragma once

#include <utility>
#include <vector>

#include "model/model.hpp"
#include "model/tables.hpp"

namespace optimal_tax {

enum class SignedWeightsStatus {
  Computed,
  ParticipationMargin,  // not given with a participation margin
  OutsideDomain,        // a choice the preferences cannot value
};

struct SignedWeights {
  SignedWeightsStatus status = SignedWeightsStatus::OutsideDomain;
  // In revenue per unit (not normalised), by type 1..N.
  PerType utility;   // nu_i / m_i
  PerType marginal;  // nu_i u_c,i / m_i
  // Runs of types that share their weights.
  std::vector<std::pair<TypeIndex, TypeIndex>> sharedGroups;
  // The allocation that holds every type exactly as well off.
  Allocation allocation;

  bool computed() const { return status == SignedWeightsStatus::Computed; }
};

// The signed weights of the choices every type makes under a schedule.
SignedWeights signedImpliedWeights(const Allocation& choices, const SkillTable& n,
                                   const Model& model);

// The runs of types whose multipliers are determined only together: each
// bunched run (first, last), with the type just above it (its incentive
// constraint points at the run's common bundle, and how the revenue cost
// splits between that constraint and the floors is not determined), runs
// that meet merged.
std::vector<std::pair<TypeIndex, TypeIndex>> sharedWeightGroups(
    const std::vector<std::pair<TypeIndex, TypeIndex>>& bunched, int types);

// The utility weights nu_i / m_i and marginal weights nu_i u_c,i / m_i of
// floors' multipliers nu_i, slope_i = u_c,i the slope of type i's utility
// in its consumption. A group of types shares the sum of its multipliers
// over its mass as utility weight, and that times its mean slope as
// marginal weight: how the sum splits within the group is not determined,
// and this does not depend on it.
void weightsOfMultipliers(const PerType& nu, const PerType& slope,
                          const std::vector<std::pair<TypeIndex, TypeIndex>>& groups,
                          const Model& model, PerType& utility, PerType& marginal);

}  // namespace optimal_tax
