// Measures of an allocation when workers choose whether to work: the
// working bundles (c_i, z_i) of every type and the transfer c0 to those
// who do not work (model/participation_margin.hpp).
//
//   shares     p_i = p(u_i(c_i, z_i) - u(c0, 0))
//   welfare    sum_i w_i W(E_i), E_i = u0 + s ln(1 + exp((u_i - u0 - mu) / s))
//   revenue    sum_i m_i [p_i (z_i - c_i) - (1 - p_i) c0]
//
// each summed in type order.
#pragma once

#include "model/model.hpp"
#include "model/tables.hpp"

namespace optimal_tax {

// u(c0, 0): the utility of not working on the transfer, the same for
// every type (no hours, whatever the skill).
double idleUtility(double transfer, const Preferences& preferences);

// p_i by type (1..N).
PerType participationShares(const Allocation& allocation, double transfer, const SkillTable& n,
                            const Model& model);
double participationWelfare(const Allocation& allocation, double transfer, const SkillTable& n,
                            const Model& model);
double participationRevenue(const Allocation& allocation, double transfer, const SkillTable& n,
                            const Model& model);
// A first-best's, each type with its own non-workers' consumption d_i and
// threshold k_i on the cost of working (model/participation_margin.hpp):
// sum w_i W(E_i(k_i)) and sum m_i [F(k_i) (z_i - c_i) - (1 - F(k_i)) d_i].
double thresholdWelfare(const Allocation& allocation, const PerType& idleConsumption,
                        const PerType& thresholds, const SkillTable& n, const Model& model);
double thresholdRevenue(const Allocation& allocation, const PerType& idleConsumption,
                        const PerType& thresholds, const Model& model);

// The economy's welfare of working bundles and a transfer: with the margin
// the expected utilities above, without it the plain sum over the bundles
// (model/schedule_measures.hpp; the transfer then plays no part).
double welfareOf(const Allocation& allocation, double transfer, const SkillTable& n,
                 const Model& model);

// The same of its net revenue: with the margin counted with the shares
// working (participationRevenue), without it sum m_i (z_i - c_i).
double revenueOf(const Allocation& allocation, double transfer, const SkillTable& n,
                 const Model& model);
// Type i's part of it: m_i (z_i - c_i), or with the margin
// m_i [p_i (z_i - c_i) - (1 - p_i) c0].
double typeRevenue(const Allocation& allocation, double transfer, const SkillTable& n,
                   const Model& model, TypeIndex i);

// The population share not working: sum m_i (1 - p_i) / sum m_i.
double shareNotWorking(const PerType& shares, const Model& model);

// The participation tax rate of type i, (T_i - T(0)) / z_i =
// (z_i - c_i + c0) / z_i: what working costs in taxes paid and transfer
// lost, per unit of income earned.
double participationTaxRate(double consumption, double income, double transfer);

}  // namespace optimal_tax
