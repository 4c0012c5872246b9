#include "solver/utility_space_nlp.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "solver/least_utility_epigraph.hpp"
#include "solver/sparse_derivatives.hpp"

namespace optimal_tax {

namespace {

using Ipopt::Index;
using Ipopt::Number;

// Variables x_1..x_N (each type's utility level, model/preferences.hpp),
// z_1..z_N. Rows: the budget sum m_i (z_i - C_i(x_i, z_i)), then the
// downward incentive constraint x_i - x_{i-1} + gap(z_{i-1}) >= 0 of types
// 2..N, then income rising from type i to i + 1; for maximin the epigraph's
// variable and rows after them. The objective is sum w_i W(U(x_i)), U the
// utility of a level. For the reform the objective is the budget row's
// value (the revenue) itself, the row left free, and each level bounded
// below by its floor.
class UtilitySpaceNlp : public Ipopt::TNLP {
 public:
  UtilitySpaceNlp(const ScheduleProblem& problem, const Allocation& start,
                  NonlinearSolution& solution)
      : p_(problem),
        preferences_(problem.preferences()),
        start_(start),
        solution_(solution),
        types_(problem.typeCount()),
        epigraph_(problem.leastUtility(), types_, 2 * types_, 1 + 2 * (types_ - 1)) {}

  bool get_nlp_info(Index& n, Index& m, Index& nnzJacobian, Index& nnzHessian,
                    IndexStyleEnum& style) override {
    n = 2 * types_ + epigraph_.variables();
    m = 1 + 2 * (types_ - 1) + epigraph_.rows();
    nnzJacobian = 2 * types_ + (types_ - 1) * (3 + 2) + 2 * epigraph_.rows();
    nnzHessian = 3 * types_;
    style = C_STYLE;
    return true;
  }

  bool get_bounds_info(Index, Number* xl, Number* xu, Index m, Number* gl, Number* gu) override {
    for (TypeIndex i = 1; i <= types_; ++i) {
      xl[u(i)] = p_.reform() ? p_.levelFloors[i] : -2e19;  // no bounds but a floor
      xu[u(i)] = 2e19;
      xl[z(i)] = 0.0;
      xu[z(i)] = preferences_.maxHours * p_.n[i];
    }
    if (epigraph_.active()) {
      epigraph_.bounds(xl, xu);
    }
    for (Index k = 0; k < m; ++k) {
      gl[k] = 0.0;
      gu[k] = 2e19;
    }
    // At least the revenue; the optimum spends all the rest. The reform's
    // revenue is its objective, not a row.
    gl[0] = p_.reform() ? -2e19 : p_.flatTaxRevenue;
    return true;
  }

  bool get_starting_point(Index, bool, Number* x, bool, Number*, Number*, Index, bool,
                          Number*) override {
    double least = std::numeric_limits<double>::infinity();
    for (TypeIndex i = 1; i <= types_; ++i) {
      const double c = std::max(start_.c[i], preferences_.minConsumption);
      const double income = std::clamp(start_.z[i], 0.0, preferences_.maxHours * p_.n[i]);
      x[u(i)] = preferences_.levelOf(c, income / p_.n[i]);
      if (p_.reform()) {
        x[u(i)] = std::max(x[u(i)], p_.levelFloors[i]);
      }
      x[z(i)] = income;
      least = std::min(least, x[u(i)]);
    }
    if (epigraph_.active()) {
      epigraph_.start(x, least);
    }
    return true;
  }

  bool eval_f(Index, const Number* x, bool, Number& value) override {
    if (p_.reform()) {
      return revenueLost(x, value);
    }
    if (epigraph_.active()) {
      value = epigraph_.objective(x);
      return true;
    }
    value = 0.0;
    for (TypeIndex i = 1; i <= types_; ++i) {
      value -= p_.welfareWeight(i) * objectiveTerms(x, i).value;
    }
    return std::isfinite(value);
  }

  bool eval_grad_f(Index, const Number* x, bool, Number* gradient) override {
    if (p_.reform()) {
      return revenueLostGradient(x, gradient);
    }
    for (TypeIndex i = 1; i <= types_; ++i) {
      gradient[u(i)] = epigraph_.active() ? 0.0 : -p_.welfareWeight(i) * objectiveTerms(x, i).slope;
      gradient[z(i)] = 0.0;
    }
    if (epigraph_.active()) {
      epigraph_.gradient(gradient);
    }
    return true;
  }

  bool eval_g(Index, const Number* x, bool, Index, Number* g) override {
    double revenue = 0.0;
    for (TypeIndex i = 1; i <= types_; ++i) {
      ConsumptionTerms consumption{};
      if (!consumptionOf(x, i, consumption)) {
        return false;
      }
      revenue += p_.mass(i) * (x[z(i)] - consumption.value);
    }
    g[0] = revenue;
    if (epigraph_.active()) {
      for (TypeIndex i = 1; i <= types_; ++i) {
        g[epigraph_.row(i)] = epigraph_.rowValue(x, x[u(i)]);
      }
    }
    for (TypeIndex i = 2; i <= types_; ++i) {
      MimicGap gap{};
      if (!gapBelow(x, i, gap)) {
        return false;
      }
      g[downward(i)] = x[u(i)] - x[u(i - 1)] + gap.value;
    }
    for (TypeIndex i = 1; i < types_; ++i) {
      g[rising(i)] = x[z(i + 1)] - x[z(i)];
    }
    return true;
  }

  bool eval_jac_g(Index, const Number* x, bool, Index, Index, Index* rows, Index* columns,
                  Number* values) override {
    JacobianEntries entry(rows, columns, values);
    // x is absent when only the structure is asked for.
    const bool withValues = entry.withValues();
    for (TypeIndex i = 1; i <= types_; ++i) {
      ConsumptionTerms consumption{};
      if (withValues && !consumptionOf(x, i, consumption)) {
        return false;
      }
      entry(0, u(i), -p_.mass(i) * consumption.dx);
      entry(0, z(i), p_.mass(i) * (1.0 - consumption.dz));
    }
    if (epigraph_.active()) {
      for (TypeIndex i = 1; i <= types_; ++i) {
        entry(epigraph_.row(i), u(i), 1.0);
        epigraph_.variableEntry(entry, i);
      }
    }
    for (TypeIndex i = 2; i <= types_; ++i) {
      MimicGap gap{};
      if (withValues && !gapBelow(x, i, gap)) {
        return false;
      }
      entry(downward(i), u(i), 1.0);
      entry(downward(i), u(i - 1), -1.0);
      entry(downward(i), z(i - 1), gap.dz);
    }
    for (TypeIndex i = 1; i < types_; ++i) {
      entry(rising(i), z(i + 1), 1.0);
      entry(rising(i), z(i), -1.0);
    }
    return true;
  }

  bool eval_h(Index, const Number* x, bool, Number objectiveFactor, Index, const Number* lambda,
              bool, Index, Index* rows, Index* columns, Number* values) override {
    if (values == nullptr) {
      HessianBlocks::structure(types_, rows, columns);
      return true;
    }
    HessianBlocks blocks(types_);
    std::vector<double>& uu = blocks.levelLevel;
    std::vector<double>& zu = blocks.incomeLevel;
    std::vector<double>& zz = blocks.incomeIncome;
    for (TypeIndex i = 1; i <= types_; ++i) {
      ConsumptionTerms consumption{};
      if (!consumptionOf(x, i, consumption)) {
        return false;
      }
      // The objective -w W(U(x)) (maximin's -t is linear) or the reform's
      // sum m (C - z), and the budget sum m (z - C).
      if (p_.reform()) {
        const double lost = objectiveFactor * p_.mass(i);
        uu[i] += lost * consumption.dxx;
        zu[i] += lost * consumption.dxz;
        zz[i] += lost * consumption.dzz;
      } else if (!epigraph_.active()) {
        uu[i] -= objectiveFactor * p_.welfareWeight(i) * objectiveTerms(x, i).curvature;
      }
      const double budget = lambda[0] * p_.mass(i);
      uu[i] -= budget * consumption.dxx;
      zu[i] -= budget * consumption.dxz;
      zz[i] -= budget * consumption.dzz;
    }
    for (TypeIndex i = 2; i <= types_; ++i) {
      MimicGap gap{};
      if (!gapBelow(x, i, gap)) {
        return false;
      }
      zz[i - 1] += lambda[downward(i)] * gap.dzz;
    }
    blocks.write(values);
    return true;
  }

  void finalize_solution(Ipopt::SolverReturn, Index, const Number* x, const Number* floorBound,
                         const Number*, Index, const Number*, const Number* lambda, Number,
                         const Ipopt::IpoptData*, Ipopt::IpoptCalculatedQuantities*) override {
    solution_.allocation = Allocation(types_);
    for (TypeIndex i = 1; i <= types_; ++i) {
      ConsumptionTerms consumption{};
      const bool defined = consumptionOf(x, i, consumption);
      solution_.answerDefined = solution_.answerDefined && defined;
      solution_.allocation.c[i] = defined ? consumption.value : 0.0;
      solution_.allocation.z[i] = x[z(i)];
    }
    // As in the bundle form: the budget row's multiplier is dW*/dR, and one
    // more unit of revenue left to the types is worth its opposite.
    solution_.budgetMultiplier = -lambda[0];
    if (p_.reform()) {
      // A floor's multiplier is revenue per unit of the level; per unit of
      // utility it is that over dU/dx.
      solution_.floorMultipliers = perType(types_);
      for (TypeIndex i = 1; i <= types_; ++i) {
        solution_.floorMultipliers[i] =
            floorBound[u(i)] / preferences_.utilityOfLevel(x[u(i)]).slope;
      }
    }
  }

 private:
  Index u(TypeIndex i) const { return i - 1; }
  Index z(TypeIndex i) const { return types_ + i - 1; }
  Index downward(TypeIndex i) const { return 1 + (i - 2); }
  Index rising(TypeIndex i) const { return types_ + (i - 1); }

  // The reform's objective: the revenue given up, sum m (C - z).
  bool revenueLost(const Number* x, Number& value) const {
    value = 0.0;
    for (TypeIndex i = 1; i <= types_; ++i) {
      ConsumptionTerms consumption{};
      if (!consumptionOf(x, i, consumption)) {
        return false;
      }
      value += p_.mass(i) * (consumption.value - x[z(i)]);
    }
    return std::isfinite(value);
  }
  bool revenueLostGradient(const Number* x, Number* gradient) const {
    for (TypeIndex i = 1; i <= types_; ++i) {
      ConsumptionTerms consumption{};
      if (!consumptionOf(x, i, consumption)) {
        return false;
      }
      gradient[u(i)] = p_.mass(i) * consumption.dx;
      gradient[z(i)] = p_.mass(i) * (consumption.dz - 1.0);
    }
    return true;
  }

  // W(U(x)) and its derivatives in x: W'(U) U' and W''(U) U'^2 + W'(U) U''.
  SmoothTerms objectiveTerms(const Number* x, TypeIndex i) const {
    const SmoothTerms level = preferences_.utilityOfLevel(x[u(i)]);
    const SmoothTerms w = p_.criterion().terms(level.value);
    return SmoothTerms{w.value, w.slope * level.slope,
                       w.curvature * level.slope * level.slope + w.slope * level.curvature};
  }
  bool consumptionOf(const Number* x, TypeIndex i, ConsumptionTerms& terms) const {
    return preferences_.consumptionAtLevel(x[u(i)], x[z(i)], p_.n[i], terms);
  }
  // The gap in type i's downward constraint: what type i - 1's income costs
  // type i - 1 beyond what it would cost type i.
  bool gapBelow(const Number* x, TypeIndex i, MimicGap& gap) const {
    return preferences_.mimicGap(x[z(i - 1)], p_.n[i - 1], p_.n[i], gap);
  }

  const ScheduleProblem& p_;
  const Preferences& preferences_;
  const Allocation& start_;
  NonlinearSolution& solution_;
  int types_;
  LeastUtilityEpigraph epigraph_;
};

}  // namespace

Ipopt::SmartPtr<Ipopt::TNLP> utilitySpaceNlp(const ScheduleProblem& problem,
                                             const Allocation& start, NonlinearSolution& solution) {
  return new UtilitySpaceNlp(problem, start, solution);
}

}  // namespace optimal_tax
