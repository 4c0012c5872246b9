#include "solver/utility_space_nlp.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "solver/sparse_derivatives.hpp"
#include "solver/welfare_terms.hpp"

namespace optimal_tax {

namespace {

using Ipopt::Index;
using Ipopt::Number;

// C(u, z) = exp(u - beta ln(1 - z/n)), the consumption that gives utility u
// at income z, and its derivatives; L = n - z is the leisure income.
struct ConsumptionTerms {
  double value;
  double du;   // C
  double dz;   // C beta / L
  double duz;  // C beta / L
  double dzz;  // C beta (beta + 1) / L^2
  double duu;  // C for log-leisure (exp is its own derivative)
};

// The isoelastic form: C(u, z) = G(u + v(z/n)), G = U^-1 convex and
// increasing (U is concave and increasing) and v convex, so C is convex too
// and the relaxation below stays convex. With x = u + v(z/n):
// C_u = G'(x), C_z = G' v'/n, C_uu = G'', C_uz = G'' v'/n,
// C_zz = G'' (v'/n)^2 + G' v''/n^2.
bool isoelasticConsumption(double u, double z, double n, const Preferences& preferences,
                           ConsumptionTerms& terms) {
  if (!(z >= 0.0)) {
    return false;
  }
  const SmoothTerms labour = labourTerms(z / n, preferences);
  SmoothTerms g{};
  if (!inverseConsumptionUtility(u + labour.value, preferences, g)) {
    return false;
  }
  const double vz = labour.slope / n;
  const double vzz = labour.curvature / (n * n);
  terms = ConsumptionTerms{
      g.value,    g.slope, g.slope * vz, g.curvature * vz, g.curvature * vz * vz + g.slope * vzz,
      g.curvature};
  return std::isfinite(terms.value) && std::isfinite(terms.dzz);
}

bool consumptionTerms(double u, double z, double n, const Preferences& preferences,
                      ConsumptionTerms& terms) {
  if (!preferences.logLeisure()) {
    return isoelasticConsumption(u, z, n, preferences, terms);
  }
  const double beta = preferences.leisureWeight;
  const double leisure = n - z;
  if (!(leisure > 0.0)) {
    return false;  // outside the domain: the solver shortens its step
  }
  const double value = std::exp(u - beta * std::log(leisure / n));
  if (!std::isfinite(value)) {
    return false;
  }
  const double perLeisure = beta / leisure;
  terms = ConsumptionTerms{value,
                           value,
                           value * perLeisure,
                           value * perLeisure,
                           value * beta * (beta + 1.0) / (leisure * leisure),
                           value};
  return true;
}

// beta ln(1 - z/below) - beta ln(1 - z/above) for the income z of the type
// with skill below, as valued by itself and by the type with skill above,
// and its derivatives in z.
struct MimicGap {
  double value;
  double dz;
  double dzz;
};

// For isoelastic preferences the gap in u_i - u_{i-1} + gap >= 0 is
// v(z/above) - v(z/below): what the lower type's income costs the type
// above in disutility, less what it costs the type below. Concave in z, as
// the skill below is the smaller.
bool isoelasticGap(double z, double below, double above, const Preferences& preferences,
                   MimicGap& gap) {
  if (!(z >= 0.0)) {
    return false;
  }
  const SmoothTerms own = labourTerms(z / below, preferences);
  const SmoothTerms other = labourTerms(z / above, preferences);
  gap.value = other.value - own.value;
  gap.dz = other.slope / above - own.slope / below;
  gap.dzz = other.curvature / (above * above) - own.curvature / (below * below);
  return true;
}

bool mimicGap(double z, double below, double above, const Preferences& preferences, MimicGap& gap) {
  if (!preferences.logLeisure()) {
    return isoelasticGap(z, below, above, preferences, gap);
  }
  const double beta = preferences.leisureWeight;
  const double ownLeisure = below - z;
  const double otherLeisure = above - z;
  if (!(ownLeisure > 0.0) || !(otherLeisure > 0.0)) {
    return false;
  }
  gap.value = beta * std::log(ownLeisure / below) - beta * std::log(otherLeisure / above);
  gap.dz = beta * (-1.0 / ownLeisure + 1.0 / otherLeisure);
  gap.dzz = beta * (-1.0 / (ownLeisure * ownLeisure) + 1.0 / (otherLeisure * otherLeisure));
  return true;
}

// Variables u_1..u_N, z_1..z_N. Rows: the budget, then the downward incentive
// constraint of types 2..N, then income rising from type i to i + 1.
class UtilitySpaceNlp : public Ipopt::TNLP {
 public:
  UtilitySpaceNlp(const ScheduleProblem& problem, const Allocation& start,
                  NonlinearSolution& solution)
      : p_(problem), start_(start), solution_(solution), types_(problem.typeCount()) {}

  bool get_nlp_info(Index& n, Index& m, Index& nnzJacobian, Index& nnzHessian,
                    IndexStyleEnum& style) override {
    n = 2 * types_ + (p_.maximin() ? 1 : 0);
    m = 1 + 2 * (types_ - 1) + (p_.maximin() ? types_ : 0);
    nnzJacobian = 2 * types_ + (types_ - 1) * (3 + 2) + (p_.maximin() ? 2 * types_ : 0);
    nnzHessian = 3 * types_;
    style = C_STYLE;
    return true;
  }

  bool get_bounds_info(Index, Number* xl, Number* xu, Index m, Number* gl, Number* gu) override {
    for (TypeIndex i = 1; i <= types_; ++i) {
      xl[u(i)] = -2e19;  // no bounds
      xu[u(i)] = 2e19;
      xl[z(i)] = 0.0;
      xu[z(i)] = p_.preferences.maxHours * p_.n[i];
    }
    if (p_.maximin()) {
      xl[t()] = -2e19;  // the least utility: free
      xu[t()] = 2e19;
    }
    for (Index k = 0; k < m; ++k) {
      gl[k] = 0.0;
      gu[k] = 2e19;
    }
    gl[0] = p_.flatTaxRevenue;  // at least; the optimum spends all the rest
    return true;
  }

  bool get_starting_point(Index, bool, Number* x, bool, Number*, Number*, Index, bool,
                          Number*) override {
    const Preferences& preferences = p_.preferences;
    for (TypeIndex i = 1; i <= types_; ++i) {
      const double c = std::max(start_.c[i], p_.preferences.minConsumption);
      const double income = std::clamp(start_.z[i], 0.0, p_.preferences.maxHours * p_.n[i]);
      x[u(i)] = utility(c, income / p_.n[i], preferences);
      x[z(i)] = income;
    }
    if (p_.maximin()) {
      // Just below the least utility at the start, so that every u_i >= t
      // holds there.
      double least = x[u(1)];
      for (TypeIndex i = 2; i <= types_; ++i) {
        least = std::min(least, x[u(i)]);
      }
      x[t()] = std::isfinite(least) ? least - 1e-2 * (1.0 + std::fabs(least)) : 0.0;
    }
    return true;
  }

  bool eval_f(Index, const Number* x, bool, Number& value) override {
    if (p_.maximin()) {
      value = -x[t()];
      return true;
    }
    value = 0.0;
    for (TypeIndex i = 1; i <= types_; ++i) {
      value -= p_.welfareWeight(i) * welfareTerms(x[u(i)], p_.welfare).value;
    }
    return std::isfinite(value);
  }

  bool eval_grad_f(Index, const Number* x, bool, Number* gradient) override {
    for (TypeIndex i = 1; i <= types_; ++i) {
      gradient[u(i)] =
          p_.maximin() ? 0.0 : -p_.welfareWeight(i) * welfareTerms(x[u(i)], p_.welfare).slope;
      gradient[z(i)] = 0.0;
    }
    if (p_.maximin()) {
      gradient[t()] = -1.0;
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
    if (p_.maximin()) {
      for (TypeIndex i = 1; i <= types_; ++i) {
        g[floor(i)] = x[u(i)] - x[t()];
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
      entry(0, u(i), -p_.mass(i) * consumption.du);
      entry(0, z(i), p_.mass(i) * (1.0 - consumption.dz));
    }
    if (p_.maximin()) {
      for (TypeIndex i = 1; i <= types_; ++i) {
        entry(floor(i), u(i), 1.0);
        entry(floor(i), t(), -1.0);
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
      // The objective -w W(u) (maximin's -t is linear), and the budget
      // sum m (z - C).
      if (!p_.maximin()) {
        uu[i] -=
            objectiveFactor * p_.welfareWeight(i) * welfareTerms(x[u(i)], p_.welfare).curvature;
      }
      const double budget = lambda[0] * p_.mass(i);
      uu[i] -= budget * consumption.duu;
      zu[i] -= budget * consumption.duz;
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

  void finalize_solution(Ipopt::SolverReturn, Index, const Number* x, const Number*, const Number*,
                         Index, const Number*, const Number* lambda, Number,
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
  }

 private:
  Index u(TypeIndex i) const { return i - 1; }
  Index z(TypeIndex i) const { return types_ + i - 1; }
  Index downward(TypeIndex i) const { return 1 + (i - 2); }
  Index rising(TypeIndex i) const { return types_ + (i - 1); }
  // Maximin's epigraph: the variable t and the rows u_i - t >= 0 after the others.
  Index t() const { return 2 * types_; }
  Index floor(TypeIndex i) const { return 2 * types_ - 1 + (i - 1); }

  bool consumptionOf(const Number* x, TypeIndex i, ConsumptionTerms& terms) const {
    return consumptionTerms(x[u(i)], x[z(i)], p_.n[i], p_.preferences, terms);
  }
  // The gap in type i's downward constraint: what type i - 1's income costs
  // type i - 1 in leisure utility beyond what it would cost type i.
  bool gapBelow(const Number* x, TypeIndex i, MimicGap& gap) const {
    return mimicGap(x[z(i - 1)], p_.n[i - 1], p_.n[i], p_.preferences, gap);
  }

  const ScheduleProblem& p_;
  const Allocation& start_;
  NonlinearSolution& solution_;
  int types_;
};

}  // namespace

Ipopt::SmartPtr<Ipopt::TNLP> utilitySpaceNlp(const ScheduleProblem& problem,
                                             const Allocation& start, NonlinearSolution& solution) {
  return new UtilitySpaceNlp(problem, start, solution);
}

}  // namespace optimal_tax
