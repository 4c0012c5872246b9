#include "solver/participation_first_best.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/participation_margin.hpp"
#include "model/preferences.hpp"

namespace optimal_tax {

namespace {

constexpr double kLastPlaces = 4.0 * std::numeric_limits<double>::epsilon();
constexpr int kNewtonSteps = 200;
constexpr int kMultiplierSteps = 400;

// The bounds of one bundle: consumption at least cLow, income in [zLow, zHigh].
struct BundleBox {
  double cLow;
  double zLow;
  double zHigh;
};

// phi(c, z) = u(c, z) - r (c - z).
double priced(const UtilityTerms& u, double r, double c, double z) {
  return u.value - r * (c - z);
}

// The Newton step on the variables off their bounds, or false where the
// matrix of the free variables is not negative definite.
bool newtonStep(const UtilityTerms& u, double gc, double gz, bool cFree, bool zFree, double& dc,
                double& dz) {
  dc = 0.0;
  dz = 0.0;
  if (cFree && zFree) {
    const double det = u.dcc * u.dzz - u.dcz * u.dcz;
    if (!(u.dcc < 0.0) || !(det > 0.0)) {
      return false;
    }
    dc = (-gc * u.dzz + gz * u.dcz) / det;
    dz = (-gz * u.dcc + gc * u.dcz) / det;
  } else if (cFree) {
    if (!(u.dcc < 0.0)) {
      return false;
    }
    dc = -gc / u.dcc;
  } else if (zFree) {
    if (!(u.dzz < 0.0)) {
      return false;
    }
    dz = -gz / u.dzz;
  }
  return std::isfinite(dc) && std::isfinite(dz);
}

// Maximises phi over the box from (c, z), inside the preferences' domain:
// Newton's method on the variables not held at a bound by a gradient that
// points out of the box, a step halved until it raises phi and stays in the
// domain. u is concave, so where no free variable is left to move the point
// is the maximum. Once a step moves each variable by no more than a few
// units in the last place the point is the maximum to rounding.
bool maximiseAtPrice(const Preferences& preferences, double n, double r, const BundleBox& box,
                     double& c, double& z) {
  UtilityTerms u{};
  if (!preferences.utilityTerms(c, z, n, u)) {
    return false;
  }
  for (int step = 0; step < kNewtonSteps; ++step) {
    const double gc = u.dc - r;
    const double gz = u.dz + r;
    const bool cFree = !(c <= box.cLow && gc <= 0.0);
    const bool zFree =
        box.zLow < box.zHigh && !(z <= box.zLow && gz <= 0.0) && !(z >= box.zHigh && gz >= 0.0);
    if (!cFree && !zFree) {
      return true;
    }
    double dc = 0.0;
    double dz = 0.0;
    if (!newtonStep(u, gc, gz, cFree, zFree, dc, dz)) {
      return false;
    }
    // phi's rounding: a step that changes phi by less is not judged by it.
    // The last step is one that moves each variable by no more than a few
    // units in the last place and whose predicted gain g.d is below phi's
    // rounding; a small step alone is not enough, as near the edge of the
    // domain (consumption's utility steep) Newton's steps are small too.
    const double before = priced(u, r, c, z);
    const double rounding = kLastPlaces * (std::fabs(u.value) + std::fabs(r * (c - z)));
    const bool last = std::fabs(dc) <= kLastPlaces * std::max(1.0, std::fabs(c)) &&
                      std::fabs(dz) <= kLastPlaces * std::max(1.0, std::fabs(z)) &&
                      gc * dc + gz * dz <= rounding;
    UtilityTerms next{};
    double length = 1.0;
    for (;; length *= 0.5) {
      if (length < 1e-30) {
        return false;
      }
      const double cNext = std::max(c + length * dc, box.cLow);
      const double zNext = std::clamp(z + length * dz, box.zLow, box.zHigh);
      if (preferences.utilityTerms(cNext, zNext, n, next) &&
          (last || priced(next, r, cNext, zNext) >= before - rounding)) {
        c = cNext;
        z = zNext;
        u = next;
        break;
      }
    }
    if (last) {
      return true;
    }
  }
  return false;
}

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
  // consumption, per unit of mass.
  double firstMultiplier() const {
    double weighted = 0.0;
    double mass = 0.0;
    for (TypeIndex i = 1; i <= types_; ++i) {
      const TypeAnswer& a = answers_[static_cast<std::size_t>(i)];
      UtilityTerms u{};
      if (preferences_.utilityTerms(a.c, a.z, problem_.n[i], u)) {
        weighted += problem_.welfareWeight(i) * u.dc;
      }
      mass += problem_.mass(i);
    }
    return weighted > 0.0 && std::isfinite(weighted) ? weighted / mass : 1.0;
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
    if (!maximiseAtPrice(preferences_, n, r, BundleBox{floor, lowIncome(i), highIncome(i)}, a.c,
                         a.z)) {
      return false;
    }
    double idleIncome = 0.0;
    if (!maximiseAtPrice(preferences_, n, r, BundleBox{floor, 0.0, 0.0}, a.d, idleIncome)) {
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

bool addsUtilitiesWithPositiveWeights(const ScheduleProblem& problem) {
  if (!problem.criterion().sumsOverTypes() || !problem.criterion().linear()) {
    return false;
  }
  for (TypeIndex i = 1; i <= problem.typeCount(); ++i) {
    const double ratio = problem.mass(i) / problem.welfareWeight(i);
    if (!(problem.welfareWeight(i) > 0.0) || !(ratio > 0.0) || !std::isfinite(ratio)) {
      return false;
    }
  }
  return true;
}

}  // namespace

// One end of the bracket on lambda: its revenue gap, and the gap the
// Illinois rule weighs it by (halved each time the other end is replaced
// twice in a row).
struct BracketEnd {
  double lambda = 0.0;
  double gap = 0.0;
  double weighted = 0.0;
};

// The revenue gap rises with lambda: first a bracket, widening by factors of
// two from the first multiplier, then regula falsi on ln lambda with the
// Illinois rule until a gap is within rounding of the flows the budget adds
// up or the ends are neighbouring doubles; the end with the smaller gap is
// the answer.
NonlinearSolution solveParticipationFirstBest(const ScheduleProblem& problem,
                                              const Allocation& start, double transfer) {
  NonlinearSolution solution;
  solution.status = SolverStatus::SetupFailed;
  if (!problem.model.participation || problem.incentiveCompatible ||
      !addsUtilitiesWithPositiveWeights(problem)) {
    return solution;
  }
  SeparableFirstBest firstBest(problem, start, transfer);
  double lastEvaluated = 0.0;
  bool failed = false;
  auto evaluate = [&](double lambda) {
    BracketEnd end{lambda, 0.0, 0.0};
    failed = failed || !firstBest.revenueGap(lambda, end.gap);
    end.weighted = end.gap;
    lastEvaluated = lambda;
    ++solution.iterations;
    return end;
  };
  BracketEnd lo = evaluate(firstBest.firstMultiplier());
  BracketEnd hi = lo;
  const double tolerance = kLastPlaces * firstBest.flows();
  while (!failed && !(lo.gap <= 0.0 && hi.gap >= 0.0) && solution.iterations < kMultiplierSteps) {
    if (hi.gap < 0.0) {
      lo = hi;
      hi = evaluate(2.0 * hi.lambda);
    } else {
      hi = lo;
      lo = evaluate(0.5 * lo.lambda);
    }
  }
  int replaced = 0;  // the end the last step replaced: -1 low, 1 high
  while (!failed && lo.gap <= 0.0 && hi.gap >= 0.0 && -lo.gap > tolerance && hi.gap > tolerance &&
         std::nextafter(lo.lambda, hi.lambda) < hi.lambda &&
         solution.iterations < kMultiplierSteps) {
    const double logLo = std::log(lo.lambda);
    const double logHi = std::log(hi.lambda);
    double middle = std::exp(logLo - lo.weighted * (logHi - logLo) / (hi.weighted - lo.weighted));
    if (!(middle > lo.lambda && middle < hi.lambda)) {
      middle = lo.lambda + 0.5 * (hi.lambda - lo.lambda);
    }
    const BracketEnd next = evaluate(middle);
    if (next.gap <= 0.0) {
      lo = next;
      hi.weighted *= replaced == -1 ? 0.5 : 1.0;
      replaced = -1;
    } else {
      hi = next;
      lo.weighted *= replaced == 1 ? 0.5 : 1.0;
      replaced = 1;
    }
  }
  if (failed) {
    solution.status = SolverStatus::StepComputationFailed;
    return solution;
  }
  if (!(lo.gap <= 0.0 && hi.gap >= 0.0)) {
    solution.status = SolverStatus::IterationLimit;
    return solution;
  }
  const BracketEnd& best = std::fabs(lo.gap) <= std::fabs(hi.gap) ? lo : hi;
  if (best.lambda != lastEvaluated) {
    evaluate(best.lambda);  // the answers kept are those of the last lambda
  }
  if (failed) {
    solution.status = SolverStatus::StepComputationFailed;
    return solution;
  }
  firstBest.writeAnswer(solution);
  solution.budgetMultiplier = best.lambda;
  solution.status = SolverStatus::Solved;
  return solution;
}

}  // namespace optimal_tax
