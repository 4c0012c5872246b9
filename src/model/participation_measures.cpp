/*
 * Values an allocation when workers choose whether to work: each type's utility of its working
 * bundle is compared with the idle utility of the transfer, and the participation margin turns
 * that gain into a share, an expected utility or a revenue term. The threshold pair instead reads
 * each type's share from the distribution at its own cost threshold, with its own non-workers'
 * consumption. welfareOf, revenueOf and typeRevenue pick the participation measure when the model
 * has a margin and the plain schedule measures otherwise.
 */
#include "model/participation_measures.hpp"

#include "model/constants.hpp"
#include "model/schedule_measures.hpp"

namespace optimal_tax {

// Skill 1 is passed only for hoursFor to divide by: zero income is zero hours at any skill.
double idleUtility(double transfer, const Preferences& preferences) {
  return bundleUtility(transfer, 0.0, 1.0, preferences);
}

PerType participationShares(const Allocation& allocation, double transfer, const SkillTable& n,
                            const Model& model) {
  // Skill tables run 1..N with entry 0 unused, so N is the size less one.
  const int types = static_cast<int>(n.size()) - 1;
  PerType shares = perType(types);
  const double idle = idleUtility(transfer, *model.preferences);
  for (TypeIndex i = 1; i <= types; ++i) {
    const double u = bundleUtility(allocation.c[i], allocation.z[i], n[i], *model.preferences);
    shares[i] = model.participation->share(u - idle);
  }
  return shares;
}

double participationWelfare(const Allocation& allocation, double transfer, const SkillTable& n,
                            const Model& model) {
  const int types = static_cast<int>(n.size()) - 1;
  const double idle = idleUtility(transfer, *model.preferences);
  WelfareSum sum(*model.criterion, model.welfareWeights);
  for (TypeIndex i = 1; i <= types; ++i) {
    const double u = bundleUtility(allocation.c[i], allocation.z[i], n[i], *model.preferences);
    // The idle utility enters every type's expected utility, so an infeasible transfer makes every
    // type's term infeasible.
    sum.add(i, idle == kInfeasible ? kInfeasible : model.participation->expectedUtility(u, idle));
  }
  return sum.value();
}

double participationRevenue(const Allocation& allocation, double transfer, const SkillTable& n,
                            const Model& model) {
  const int types = static_cast<int>(n.size()) - 1;
  const double idle = idleUtility(transfer, *model.preferences);
  double revenue = 0.0;
  for (TypeIndex i = 1; i <= types; ++i) {
    const double u = bundleUtility(allocation.c[i], allocation.z[i], n[i], *model.preferences);
    // Workers pay their net tax z - c and non-workers draw the transfer: m = 1, p = 0.8, z - c =
    // 10, c0 = 5 gives 0.8 * 10 - 0.2 * 5 = 7.
    const ParticipationTerms p = model.participation->at(u - idle);
    revenue +=
        model.mass(i) * (p.share * (allocation.z[i] - allocation.c[i]) - p.idleShare * transfer);
  }
  return revenue;
}

double thresholdWelfare(const Allocation& x, const PerType& idleConsumption,
                        const PerType& thresholds, const SkillTable& n, const Model& model) {
  WelfareSum sum(*model.criterion, model.welfareWeights);
  for (TypeIndex i = 1; i <= x.typeCount(); ++i) {
    const double u = bundleUtility(x.c[i], x.z[i], n[i], *model.preferences);
    const double idle = idleUtility(idleConsumption[i], *model.preferences);
    sum.add(i, model.participation->expectedUtilityAtThreshold(u, idle, thresholds[i]));
  }
  return sum.value();
}

double thresholdRevenue(const Allocation& x, const PerType& idleConsumption,
                        const PerType& thresholds, const Model& model) {
  double revenue = 0.0;
  for (TypeIndex i = 1; i <= x.typeCount(); ++i) {
    // The share is F(k_i), taken at the threshold rather than at the gain, so this revenue needs
    // no utilities and no skills.
    const ParticipationTerms f = model.participation->at(thresholds[i]);
    revenue += model.mass(i) * (f.share * (x.z[i] - x.c[i]) - f.idleShare * idleConsumption[i]);
  }
  return revenue;
}

double welfareOf(const Allocation& allocation, double transfer, const SkillTable& n,
                 const Model& model) {
  return model.participation ? participationWelfare(allocation, transfer, n, model)
                             : totalWelfare(allocation, n, model);
}

double revenueOf(const Allocation& allocation, double transfer, const SkillTable& n,
                 const Model& model) {
  return model.participation ? participationRevenue(allocation, transfer, n, model)
                             : totalRevenue(allocation, model.masses);
}

double typeRevenue(const Allocation& x, double transfer, const SkillTable& n, const Model& model,
                   TypeIndex i) {
  if (!model.participation) {
    // Without the margin every member of the type works, and the transfer plays no part.
    return model.mass(i) * (x.z[i] - x.c[i]);
  }
  const double idle = idleUtility(transfer, *model.preferences);
  const double u = bundleUtility(x.c[i], x.z[i], n[i], *model.preferences);
  const ParticipationTerms p = model.participation->at(u - idle);
  return model.mass(i) * (p.share * (x.z[i] - x.c[i]) - p.idleShare * transfer);
}

double shareNotWorking(const PerType& shares, const Model& model) {
  double idle = 0.0;
  double total = 0.0;
  // Starts at 1, past the unused entry 0.
  for (std::size_t i = 1; i < shares.size(); ++i) {
    const double m = model.mass(static_cast<TypeIndex>(i));
    idle += m * (1.0 - shares[i]);
    total += m;
  }
  return idle / total;
}

double participationTaxRate(double consumption, double income, double transfer) {
  // For z = 100, c = 80, c0 = 10 the rate is (100 - 80 + 10) / 100 = 0.3.
  return (income - consumption + transfer) / income;
}

}  // namespace optimal_tax
