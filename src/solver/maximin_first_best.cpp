#include "solver/maximin_first_best.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "model/preferences.hpp"

namespace optimal_tax {

namespace {

constexpr double kLastPlaces = 4.0 * std::numeric_limits<double>::epsilon();
constexpr int kIncomeSteps = 200;
constexpr int kLevelSteps = 400;

// The income in [lo, hi] at which type n's cost of level t, C(t, z) - z, is
// least: where C_z - 1, rising in z, changes sign, or a bound. Newton's
// method from z within the bracket the signs seen so far give, halving it
// where a step would leave it or reach incomes at which no consumption gives
// level t (U's range bounded). Once a step moves z by no more than a few
// units in the last place and changes the cost by less than its rounding,
// the next iterate is the answer. False where level t is out of reach even
// at the least income.
bool cheapestIncome(const Preferences& preferences, double t, double n, double lo, double hi,
                    double& z, ConsumptionTerms& c) {
  ConsumptionTerms at{};
  if (!preferences.consumptionAtLevel(t, lo, n, at)) {
    return false;
  }
  if (!(at.dz - 1.0 < 0.0)) {
    z = lo;
    c = at;
    return true;
  }
  if (preferences.consumptionAtLevel(t, hi, n, at) && !(at.dz - 1.0 > 0.0)) {
    z = hi;
    c = at;
    return true;
  }
  double below = lo;  // C_z < 1 here
  double above = hi;  // C_z > 1 here, or no consumption reaches t
  double x = std::clamp(z, lo, hi);
  if (!(x > below && x < above)) {
    x = below + 0.5 * (above - below);
  }
  for (int step = 0; step < kIncomeSteps; ++step) {
    if (!preferences.consumptionAtLevel(t, x, n, at)) {
      above = x;
      x = below + 0.5 * (above - below);
      continue;
    }
    const double slope = at.dz - 1.0;
    if (slope == 0.0) {
      break;
    }
    (slope < 0.0 ? below : above) = x;
    double next = x - slope / at.dzz;
    const bool last =
        std::fabs(next - x) <= kLastPlaces * std::max(1.0, std::fabs(x)) &&
        std::fabs(slope * (next - x)) <= kLastPlaces * (std::fabs(at.value) + std::fabs(x));
    if (!(next > below && next < above)) {
      next = below + 0.5 * (above - below);
      if (last || !(next > below && next < above)) {
        break;  // the bracket is down to neighbouring doubles
      }
    } else if (last) {
      x = next;
      if (!preferences.consumptionAtLevel(t, x, n, at)) {
        return false;
      }
      break;
    }
    x = next;
  }
  z = x;
  c = at;
  return std::isfinite(c.value);
}

class EqualLevels {
 public:
  EqualLevels(const ScheduleProblem& problem, const Allocation& start)
      : problem_(problem),
        preferences_(problem.preferences()),
        types_(problem.typeCount()),
        incomes_(start.z),
        consumption_(static_cast<std::size_t>(types_) + 1) {}

  // Every type's cheapest bundle at level t, and the revenue less the
  // requirement summed in type order; false where some type cannot reach
  // t (t is then too high).
  bool revenueGap(double t, double& gap) {
    double revenue = 0.0;
    flows_ = 0.0;
    for (TypeIndex i = 1; i <= types_; ++i) {
      const double n = problem_.n[i];
      const double hi = incomeWithinHours(preferences_.maxHours, n, preferences_.maxHours);
      double& z = incomes_[static_cast<std::size_t>(i)];
      ConsumptionTerms& c = consumption_[static_cast<std::size_t>(i)];
      if (!cheapestIncome(preferences_, t, n, 0.0, hi, z, c)) {
        return false;
      }
      revenue += problem_.mass(i) * (z - c.value);
      flows_ += problem_.mass(i) * (std::fabs(z) + std::fabs(c.value));
    }
    gap = revenue - problem_.flatTaxRevenue;
    return std::isfinite(gap);
  }

  double flows() const { return flows_; }

  // The least level of the start's bundles.
  double startLevel(const Allocation& start) const {
    double least = std::numeric_limits<double>::infinity();
    for (TypeIndex i = 1; i <= types_; ++i) {
      const double c = std::max(start.c[i], preferences_.minConsumption);
      least = std::min(least, preferences_.levelOf(c, start.z[i] / problem_.n[i]));
    }
    return least;
  }

  // The bundles of the last level evaluated, and dW/dR there: U'(t) over
  // what a unit of level costs the budget, sum_i m_i C_x.
  void writeAnswer(double t, NonlinearSolution& solution) const {
    solution.allocation = Allocation(types_);
    double levelCost = 0.0;
    for (TypeIndex i = 1; i <= types_; ++i) {
      const ConsumptionTerms& c = consumption_[static_cast<std::size_t>(i)];
      solution.allocation.c[i] = c.value;
      solution.allocation.z[i] = incomes_[static_cast<std::size_t>(i)];
      levelCost += problem_.mass(i) * c.dx;
    }
    solution.budgetMultiplier = preferences_.utilityOfLevel(t).slope / levelCost;
  }

 private:
  const ScheduleProblem& problem_;
  const Preferences& preferences_;
  int types_;
  PerType incomes_;
  std::vector<ConsumptionTerms> consumption_;
  double flows_ = 0.0;
};

// One end of the bracket on t, its gap (minus infinity where t is out of
// reach) and the gap the Illinois rule weighs it by.
struct LevelEnd {
  double level = 0.0;
  double gap = 0.0;
  double weighted = 0.0;
};

}  // namespace

// The gap falls as t rises: a bracket first, by steps from the start's least
// level that double, then regula falsi with the Illinois rule (bisection
// while an end is out of reach) until a gap is within rounding of the flows
// the budget adds up or the ends are neighbouring doubles; the end with the
// smaller gap is the answer.
NonlinearSolution solveMaximinFirstBest(const ScheduleProblem& problem, const Allocation& start) {
  NonlinearSolution solution;
  solution.status = SolverStatus::SetupFailed;
  if (!problem.leastUtility() || problem.incentiveCompatible || problem.model.participation ||
      problem.typeCount() < 1) {
    return solution;
  }
  EqualLevels levels(problem, start);
  double lastEvaluated = std::numeric_limits<double>::quiet_NaN();
  auto evaluate = [&](double t) {
    LevelEnd end{t, -std::numeric_limits<double>::infinity(), 0.0};
    if (!levels.revenueGap(t, end.gap)) {
      end.gap = -std::numeric_limits<double>::infinity();
    }
    end.weighted = end.gap;
    lastEvaluated = t;
    ++solution.iterations;
    return end;
  };
  const double first = levels.startLevel(start);
  if (!std::isfinite(first)) {
    solution.status = SolverStatus::InvalidNumber;
    return solution;
  }
  LevelEnd lo = evaluate(first);
  LevelEnd hi = lo;
  double step = 0.1 * (1.0 + std::fabs(first));
  solution.status = SolverStatus::IterationLimit;
  while (!(lo.gap >= 0.0 && hi.gap < 0.0)) {
    if (solution.iterations >= kLevelSteps) {
      return solution;
    }
    if (hi.gap >= 0.0) {
      lo = hi;
      hi = evaluate(hi.level + step);
    } else {
      hi = lo;
      lo = evaluate(lo.level - step);
    }
    step *= 2.0;
  }
  double tolerance = kLastPlaces * levels.flows();
  int replaced = 0;  // the end the last step replaced: -1 low, 1 high
  while (lo.gap > tolerance && -hi.gap > tolerance &&
         std::nextafter(lo.level, hi.level) < hi.level) {
    if (solution.iterations >= kLevelSteps) {
      return solution;
    }
    double middle = lo.level + 0.5 * (hi.level - lo.level);
    if (std::isfinite(hi.gap)) {
      const double secant =
          lo.level + lo.weighted * (hi.level - lo.level) / (lo.weighted - hi.weighted);
      middle = secant > lo.level && secant < hi.level ? secant : middle;
    }
    const LevelEnd next = evaluate(middle);
    if (next.gap >= 0.0) {
      lo = next;
      hi.weighted *= replaced == -1 ? 0.5 : 1.0;
      replaced = -1;
      tolerance = kLastPlaces * levels.flows();
    } else {
      hi = next;
      lo.weighted *= replaced == 1 ? 0.5 : 1.0;
      replaced = 1;
    }
  }
  const LevelEnd& best = std::isfinite(hi.gap) && -hi.gap < lo.gap ? hi : lo;
  if (best.level != lastEvaluated) {
    evaluate(best.level);  // the bundles kept are those of the last level
  }
  levels.writeAnswer(best.level, solution);
  solution.status = SolverStatus::Solved;
  return solution;
}

}  // namespace optimal_tax
