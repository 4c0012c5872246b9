#include "solver/budget_multiplier_root.hpp"

#include <cmath>
#include <limits>

#include "model/preferences.hpp"

namespace optimal_tax {

namespace {

constexpr double kLastPlaces = 4.0 * std::numeric_limits<double>::epsilon();
constexpr int kEvaluations = 400;
// The largest gap, relative to the flows, of a root whose bracket is down to
// neighbouring doubles.
constexpr double kBalanced = 1e-10;

// One end of the bracket: its revenue gap, and the gap the Illinois rule
// weighs it by.
struct BracketEnd {
  double lambda = 0.0;
  double gap = 0.0;
  double weighted = 0.0;
};

}  // namespace

bool pricedByWeights(const ScheduleProblem& problem) {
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

double weightedMarginalUtility(const ScheduleProblem& problem, const Allocation& bundles) {
  double weighted = 0.0;
  double mass = 0.0;
  for (TypeIndex i = 1; i <= problem.typeCount(); ++i) {
    UtilityTerms u{};
    if (problem.preferences().utilityTerms(bundles.c[i], bundles.z[i], problem.n[i], u)) {
      weighted += problem.welfareWeight(i) * u.dc;
    }
    mass += problem.mass(i);
  }
  return weighted > 0.0 && std::isfinite(weighted) ? weighted / mass : 1.0;
}

MultiplierRoot budgetMultiplierRoot(const RevenueGapAt& revenueGap, double first) {
  MultiplierRoot root;
  double lastEvaluated = 0.0;
  double flows = 0.0;
  bool failed = false;
  auto evaluate = [&](double lambda) {
    BracketEnd end{lambda, 0.0, 0.0};
    failed = failed || !revenueGap(lambda, end.gap, flows);
    end.weighted = end.gap;
    lastEvaluated = lambda;
    ++root.evaluations;
    return end;
  };
  BracketEnd lo = evaluate(first);
  BracketEnd hi = lo;
  const double tolerance = kLastPlaces * flows;
  while (!failed && !(lo.gap <= 0.0 && hi.gap >= 0.0) && root.evaluations < kEvaluations) {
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
         std::nextafter(lo.lambda, hi.lambda) < hi.lambda && root.evaluations < kEvaluations) {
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
    root.status = SolverStatus::StepComputationFailed;
    return root;
  }
  if (!(lo.gap <= 0.0 && hi.gap >= 0.0)) {
    root.status = SolverStatus::IterationLimit;
    return root;
  }
  const BracketEnd& best = std::fabs(lo.gap) <= std::fabs(hi.gap) ? lo : hi;
  if (!(std::fabs(best.gap) <= kBalanced * flows)) {
    // The ends are neighbouring doubles and the gap still jumps between
    // them: some type's answer is not continuous in lambda (consumption's
    // utility a straight line gives everything or nothing at one price).
    root.status = SolverStatus::IterationLimit;
    return root;
  }
  root.lambda = best.lambda;
  if (best.lambda != lastEvaluated) {
    evaluate(best.lambda);  // the answers kept are those of the last lambda
  }
  root.status = failed ? SolverStatus::StepComputationFailed : SolverStatus::Solved;
  return root;
}

}  // namespace optimal_tax
