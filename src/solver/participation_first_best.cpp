#include "solver/participation_first_best.hpp"

#include <algorithm>
#include <cmath>

#include "model/participation_margin.hpp"
#include "model/preferences.hpp"
#include "solver/budget_multiplier_root.hpp"
#include "solver/bundle_at_price.hpp"

namespace optimal_tax {

namespace {

// One type's answer at the price r of its consumption in utility.
struct TypeAnswer {
  double c = 0.0;
  double z = 0.0;
  double d = 0.0;
  double k = 0.0;
  double revenue = 0.0;  // B_i, not yet times the type's mass
};

class SeparableFirstBest {
 public:
  SeparableFirstBest(const ScheduleProblem& problem, const Allocation& start, double transfer)
      : problem_(problem),
        preferences_(problem.preferences()),
        margin_(*problem.model.participation),
        types_(problem.typeCount()),
        answers_(static_cast<std::size_t>(types_) + 1) {
    for (TypeIndex i = 1; i <= types_; ++i) {
      TypeAnswer& a = answers_[static_cast<std::size_t>(i)];
      a.c = std::max(start.c[i], preferences_.minConsumption);
      a.z = std::clamp(start.z[i], lowIncome(i), highIncome(i));
      a.d = std::max(transfer, preferences_.minConsumption);
    }
  }

  // Every type's answer at multiplier lambda, and the revenue less the
  // requirement (summed in type order); false where a type's search failed.
  bool revenueGap(double lambda, double& gap) {
    double revenue = 0.0;
    flows_ = 0.0;
    for (TypeIndex i = 1; i <= types_; ++i) {
      TypeAnswer& a = answers_[static_cast<std::size_t>(i)];
      const double r = lambda * problem_.mass(i) / problem_.welfareWeight(i);
      if (!answerAt(i, r, a)) {
        return false;
      }
      revenue += problem_.mass(i) * a.revenue;
      flows_ += problem_.mass(i) * (std::fabs(a.z) + std::fabs(a.c) + std::fabs(a.d));
    }
    gap = revenue - problem_.flatTaxRevenue;
    return std::isfinite(gap);
  }

  // What the last revenue added up: the sum of m_i (|z_i| + |c_i| + |d_i|).
  double flows() const { return flows_; }

  void writeAnswer(NonlinearSolution& solution) const {
    solution.allocation = Allocation(types_);
    solution.idleConsumption = perType(types_);
    solution.thresholds = perType(types_);
    for (TypeIndex i = 1; i <= types_; ++i) {
      const TypeAnswer& a = answers_[static_cast<std::size_t>(i)];
      solution.allocation.c[i] = a.c;
      solution.allocation.z[i] = a.z;
      solution.idleConsumption[i] = a.d;
      solution.thresholds[i] = a.k;
    }
  }

  // A first multiplier: the weighted marginal utility of the start's
  // working bundles.
  double firstMultiplier() const {
    Allocation bundles(types_);
    for (TypeIndex i = 1; i <= types_; ++i) {
      bundles.c[i] = answers_[static_cast<std::size_t>(i)].c;
      bundles.z[i] = answers_[static_cast<std::size_t>(i)].z;
    }
    return weightedMarginalUtility(problem_, bundles);
  }

 private:
  double lowIncome(TypeIndex i) const { return margin_.minHours * problem_.n[i]; }
  // The most income whose hours, z / n, do not round above max_hours.
  double highIncome(TypeIndex i) const {
    return incomeWithinHours(preferences_.maxHours, problem_.n[i], preferences_.maxHours);
  }

  // Type i's bundle, non-workers' consumption and threshold at price r,
  // each search from the type's previous answer.
  bool answerAt(TypeIndex i, double r, TypeAnswer& a) const {
    const double n = problem_.n[i];
    const double floor = preferences_.minConsumption;
    if (!bestBundleAtPrice(preferences_, n, r, BundleBox{floor, lowIncome(i), highIncome(i)}, a.c,
                           a.z)) {
      return false;
    }
    double idleIncome = 0.0;
    if (!bestBundleAtPrice(preferences_, n, r, BundleBox{floor, 0.0, 0.0}, a.d, idleIncome)) {
      return false;
    }
    const double u = bundleUtility(a.c, a.z, n, preferences_);
    const double u0 = bundleUtility(a.d, 0.0, 1.0, preferences_);
    const double reach = kThresholdReach * margin_.costScale;
    a.k = std::clamp(u - u0 + r * (a.z - a.c + a.d), margin_.costMean - reach,
                     margin_.costMean + reach);
    const ParticipationTerms f = margin_.at(a.k);
    a.revenue = f.share * (a.z - a.c) - f.idleShare * a.d;
    return std::isfinite(a.k) && std::isfinite(a.revenue);
  }

  const ScheduleProblem& problem_;
  const Preferences& preferences_;
  const ParticipationMargin& margin_;
  int types_;
  std::vector<TypeAnswer> answers_;
  double flows_ = 0.0;
};

}  // namespace

NonlinearSolution solveParticipationFirstBest(const ScheduleProblem& problem,
                                              const Allocation& start, double transfer) {
  NonlinearSolution solution;
  solution.status = SolverStatus::SetupFailed;
  if (!problem.model.participation || problem.incentiveCompatible || !pricedByWeights(problem)) {
    return solution;
  }
  SeparableFirstBest firstBest(problem, start, transfer);
  const MultiplierRoot root = budgetMultiplierRoot(
      [&](double lambda, double& gap, double& flows) {
        const bool answered = firstBest.revenueGap(lambda, gap);
        flows = firstBest.flows();
        return answered;
      },
      firstBest.firstMultiplier());
  solution.status = root.status;
  solution.iterations = root.evaluations;
  if (root.status == SolverStatus::Solved) {
    firstBest.writeAnswer(solution);
    solution.budgetMultiplier = root.lambda;
  }
  return solution;
}

}  // namespace optimal_tax
