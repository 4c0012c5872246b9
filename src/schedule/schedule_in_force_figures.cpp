/*
 * Computes the figures a report gives for a schedule in force. These are its revenue and welfare,
 * its distance from a solved optimum and from a solved reform that harms nobody, and the welfare
 * weights implied by the reform's floor multipliers, scaled to a population mean of 1.
 * scheduleInForceFigures calls impliedWeights only when the reform is solved. Comparisons are left
 * at their defaults when no evaluated report is passed. gainsAndLosses compares two outcomes type
 * by type.
 */
#include "schedule/schedule_in_force_figures.hpp"

#include <algorithm>
#include <cmath>

#include "model/consumption_equivalent.hpp"
#include "model/participation_measures.hpp"
#include "model/schedule_measures.hpp"
#include "model/type_masses.hpp"
#include "optimum/schedule_check.hpp"

namespace optimal_tax {

namespace {

// The factor that brings sum_i m_i x_i to N; none where the sum is not
// positive.
std::optional<double> populationMeanScale(const PerType& x, const Model& model) {
  // Entry 0 of a per-type table is unused, so N is one less than its size.
  const int types = static_cast<int>(x.size()) - 1;
  double sum = 0.0;
  for (TypeIndex i = 1; i <= types; ++i) {
    sum += model.mass(i) * x[i];
  }
  // A sum that is zero, negative, NaN or infinite gives no scale.
  if (!(sum > 0.0) || !std::isfinite(sum)) {
    return std::nullopt;
  }
  // With N = 2, unit masses and x = {1, 3}, the sum is 4 and the factor 0.5 turns x into {0.5,
  // 1.5}, whose mean is 1.
  return types / sum;
}

// Utilities closer than this (relative) are the same to the reform's
// floors, which its solver meets to about this.
constexpr double kSameUtility = 1e-9;

double sumOver(const PerType& masses, TypeIndex first, TypeIndex last, const PerType& values) {
  double sum = 0.0;
  for (TypeIndex i = first; i <= last; ++i) {
    // An empty values table makes this the sum of the types' weights alone.
    sum += (values.empty() ? 1.0 : values[i]) * weightOf(masses, i);
  }
  return sum;
}

// The runs of types 1..N for which holds(i).
template <typename Holds>
std::vector<std::pair<TypeIndex, TypeIndex>> runsWhere(int types, Holds holds) {
  std::vector<std::pair<TypeIndex, TypeIndex>> runs;
  for (TypeIndex i = 1; i <= types; ++i) {
    if (!holds(i)) {
      continue;
    }
    // When i follows the last run directly, the run grows; otherwise a new one starts: holds at 2,
    // 3 and 5 gives {(2,3), (5,5)}.
    if (!runs.empty() && runs.back().second == i - 1) {
      runs.back().second = i;
    } else {
      runs.emplace_back(i, i);
    }
  }
  return runs;
}

void scale(PerType& x, double factor) {
  // Starts at 1, so entry 0 stays as it was.
  for (std::size_t i = 1; i < x.size(); ++i) {
    x[i] *= factor;
  }
}

}  // namespace

ImpliedWeights impliedWeights(const ReformResult& reform, const Allocation& choices,
                              const SkillTable& n, const Model& model) {
  ImpliedWeights weights;
  // An unsolved reform leaves available false and every table empty.
  if (reform.status != OptimumStatus::Solved) {
    return weights;
  }
  const Allocation& x = reform.allocation;
  const int types = x.typeCount();
  // nu_i and the slope of type i's utility in its consumption.
  const PerType& nu = reform.floorMultipliers;
  PerType slope = perType(types);
  // With participation a type's utility is its expected one, whose slope
  // in its workers' consumption is the share working times u_c.
  const PerType shares =
      model.participation ? participationShares(x, reform.transfer, n, model) : PerType{};
  for (TypeIndex i = 1; i <= types; ++i) {
    UtilityTerms u{};
    if (!model.preferences->utilityTerms(x.c[i], x.z[i], n[i], u)) {
      // If any type's utility terms cannot be formed, the weights stay unavailable.
      return weights;
    }
    slope[i] = (shares.empty() ? 1.0 : shares[i]) * u.dc;
  }
  weights.sharedGroups = sharedWeightGroups(bunchedGroups(x), types);
  weightsOfMultipliers(nu, slope, weights.sharedGroups, model, weights.utility, weights.marginal);
  const std::optional<double> utilityScale = populationMeanScale(weights.utility, model);
  const std::optional<double> marginalScale = populationMeanScale(weights.marginal, model);
  // Both scales must exist, or neither set of weights is reported.
  weights.available = utilityScale && marginalScale;
  if (!weights.available) {
    return weights;
  }
  scale(weights.utility, *utilityScale);
  scale(weights.marginal, *marginalScale);
  // The signed weights come from the schedule's own choices, not from the reform, and below they
  // are divided by the reform's factors.
  SignedWeights held = signedImpliedWeights(choices, n, model);
  weights.signedStatus = held.status;
  if (held.computed()) {
    weights.signedUtility = std::move(held.utility);
    weights.signedMarginal = std::move(held.marginal);
    scale(weights.signedUtility, *utilityScale);
    scale(weights.signedMarginal, *marginalScale);
    weights.signedSharedGroups = std::move(held.sharedGroups);
    weights.signedBelowZero =
        runsWhere(types, [&](TypeIndex i) { return weights.signedUtility[i] < 0.0; });
    const Preferences& preferences = *model.preferences;
    weights.reformRaises = runsWhere(types, [&](TypeIndex i) {
      const double before = bundleUtility(choices.c[i], choices.z[i], n[i], preferences);
      const double after = bundleUtility(x.c[i], x.z[i], n[i], preferences);
      // The tolerance is relative: with a utility of 2 before, a type counts as raised only when
      // it gains more than 3e-9.
      return after - before > kSameUtility * (1.0 + std::fabs(before));
    });
  }
  return weights;
}

ScheduleInForceFigures scheduleInForceFigures(const Model& model, const SkillTable& n,
                                              double requiredRevenue,
                                              const ScheduleOutcome& outcome,
                                              const ScheduleInForceReport* solved) {
  ScheduleInForceFigures figures;
  const Allocation& x = outcome.allocation;
  const int types = x.typeCount();
  const double revenue = scheduleRevenue(outcome, n, model);
  const double income = scheduleIncome(outcome, model);
  // Revenue is spread over the N types, not over the total mass.
  figures.revenuePerType = revenue / types;
  figures.revenueShareOfIncome =
      income > 0.0 ? std::optional<double>(revenue / income) : std::nullopt;
  figures.requirementGapPerType = (revenue - requiredRevenue) / types;
  figures.welfare = welfareOf(x, outcome.grant, n, model);
  figures.outOfWork = outOfWork(model, outcome.works);
  figures.typesAtKinks = outcome.typesAtKinks();
  // Without an evaluated report, only the schedule's own figures are filled in.
  if (solved == nullptr || !solved->evaluated) {
    return figures;
  }
  const OptimumResult& optimum = solved->optimum;
  if (optimum.status == OptimumStatus::Solved) {
    figures.optimumSolved = true;
    figures.optimumWelfare = optimum.welfare;
    figures.equivalentToOptimum =
        consumptionEquivalentOf(optimum.welfare, x, n, model, outcome.grant);
  }
  const ReformResult& reform = solved->reform;
  if (reform.status == OptimumStatus::Solved) {
    figures.reformSolved = true;
    // The surplus is what the reform raises beyond the schedule in force, and it may be negative.
    const double surplus = reform.revenue - revenue;
    figures.surplusPerType = surplus / types;
    figures.surplusShareOfIncome =
        income > 0.0 ? std::optional<double>(surplus / income) : std::nullopt;
    // This is the mass-weighted consumption under the schedule; the surplus as a share of it is
    // the uniform proportional rise it could pay for.
    const double consumption = sumOver(model.masses, 1, types, x.c);
    figures.surplusConsumptionEquivalent =
        consumption > 0.0 ? std::optional<double>(surplus / consumption) : std::nullopt;
    figures.weights = impliedWeights(reform, x, n, model);
    // The top type's share is only defined when the surplus is positive, so the division never
    // uses zero or a negative surplus.
    if (surplus > 0.0) {
      const double top = typeRevenue(reform.allocation, reform.transfer, n, model, types) -
                         typeRevenue(x, outcome.grant, n, model, types);
      figures.topTypeSurplusShare = top / surplus;
    }
  }
  return figures;
}

GainsAndLosses gainsAndLosses(const ScheduleOutcome& a, const ScheduleOutcome& b,
                              const Model& model) {
  GainsAndLosses result;
  const int types = static_cast<int>(a.utility.size()) - 1;
  for (TypeIndex i = 1; i <= types; ++i) {
    const double difference = b.utility[i] - a.utility[i];
    // The tolerance grows with the size of the utility, so large utilities are not split by
    // rounding.
    const double rounding = 1e-12 * (1.0 + std::fabs(a.utility[i]));
    if (difference > rounding) {
      result.gainShare += model.mass(i);
    } else if (difference < -rounding) {
      result.loseShare += model.mass(i);
    }
  }
  // Both shares are divided by N, which makes them shares of a population whose masses sum to N.
  result.gainShare /= types;
  result.loseShare /= types;
  return result;
}

}  // namespace optimal_tax
