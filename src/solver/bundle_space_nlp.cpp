#include "solver/bundle_space_nlp.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "solver/sparse_derivatives.hpp"
#include "solver/welfare_terms.hpp"

namespace optimal_tax {

namespace {

using Ipopt::Index;
using Ipopt::Number;

// u = ln c + beta ln(1 - z / n) and its derivatives in c and z.
struct UtilityTerms {
  double value;
  double dc;   // 1 / c
  double dz;   // -beta / (n - z)
  double dcc;  // -1 / c^2
  double dzz;  // -beta / (n - z)^2
};

// The isoelastic utility U(c) - v(z/n) and its derivatives; z below 0 is
// outside its domain (hours to a fractional power).
bool isoelasticTerms(double c, double z, double n, const Preferences& preferences,
                     UtilityTerms& u) {
  if ((!(c > 0.0) && preferences.consumptionCurvature > 0.0) || !(z >= 0.0)) {
    return false;
  }
  const SmoothTerms consumption = consumptionTerms(c, preferences);
  const SmoothTerms labour = labourTerms(z / n, preferences);
  u = UtilityTerms{consumption.value - labour.value, consumption.slope, -labour.slope / n,
                   consumption.curvature, -labour.curvature / (n * n)};
  return std::isfinite(u.value) && std::isfinite(u.dcc) && std::isfinite(u.dzz);
}

bool utilityTerms(double c, double z, double n, const Preferences& preferences, UtilityTerms& u) {
  if (!preferences.logLeisure()) {
    return isoelasticTerms(c, z, n, preferences, u);
  }
  const double beta = preferences.leisureWeight;
  const double leisure = n - z;
  if (!(c > 0.0) || !(leisure > 0.0)) {
    return false;  // outside the domain: the solver shortens its step
  }
  u.value = std::log(c) + beta * std::log(leisure / n);
  u.dc = 1.0 / c;
  u.dz = -beta / leisure;
  u.dcc = -1.0 / (c * c);
  u.dzz = -beta / (leisure * leisure);
  return true;
}

// exp(u) = c (1 - z/n)^beta, and its derivatives, taken as 0 where z >= n:
// a bundle a type could not earn in a whole day is worth nothing to it. The
// upward incentive constraints compare these, so that they stay defined
// (and slack) where a higher type's income lies beyond a lower type's reach.
//
// With isoelastic preferences every bundle stays defined (hours are not a
// share of a day), and the upward constraint compares the utilities
// themselves: these terms are then u and its derivatives, dcc among them.
struct ProductTerms {
  double value;
  double dc;         // (1 - z/n)^beta
  double dz;         // -beta c (1 - z/n)^(beta - 1) / n
  double dcz;        // -beta (1 - z/n)^(beta - 1) / n
  double dzz;        // beta (beta - 1) c (1 - z/n)^(beta - 2) / n^2
  double dcc = 0.0;  // 0: exp(u) is linear in c (log-leisure only)
};

ProductTerms productTerms(double c, double z, double n, double beta) {
  const double share = 1.0 - z / n;
  if (!(share > 0.0)) {
    return ProductTerms{0.0, 0.0, 0.0, 0.0, 0.0};
  }
  const double power = std::pow(share, beta);
  const double slope = beta * std::pow(share, beta - 1.0) / n;
  return ProductTerms{c * power, power, -c * slope, -slope,
                      beta * (beta - 1.0) * c * std::pow(share, beta - 2.0) / (n * n)};
}

class BundleSpaceNlp : public Ipopt::TNLP {
 public:
  BundleSpaceNlp(const ScheduleProblem& problem, const Allocation& start,
                 NonlinearSolution& solution)
      : p_(problem), start_(start), solution_(solution), types_(problem.typeCount()) {}

  bool get_nlp_info(Index& n, Index& m, Index& nnzJacobian, Index& nnzHessian,
                    IndexStyleEnum& style) override {
    n = 2 * types_ + (p_.maximin() ? 1 : 0);
    m = constraintCount();
    nnzJacobian = 2 * types_ + (p_.incentiveCompatible ? (types_ - 1) * (4 + 4 + 2) : 0) +
                  (p_.maximin() ? 3 * types_ : 0);
    nnzHessian = 3 * types_;
    style = C_STYLE;
    return true;
  }

  bool get_bounds_info(Index, Number* xl, Number* xu, Index m, Number* gl, Number* gu) override {
    for (TypeIndex i = 1; i <= types_; ++i) {
      xl[c(i)] = p_.preferences.minConsumption;
      xu[c(i)] = 2e19;  // no upper bound
      xl[z(i)] = 0.0;
      xu[z(i)] = p_.preferences.maxHours * p_.n[i];
    }
    if (p_.maximin()) {
      xl[t()] = -2e19;  // the least utility: free
      xu[t()] = 2e19;
    }
    gl[0] = gu[0] = p_.flatTaxRevenue;
    for (Index k = 1; k < m; ++k) {
      gl[k] = 0.0;
      gu[k] = 2e19;
    }
    return true;
  }

  bool get_starting_point(Index, bool, Number* x, bool, Number*, Number*, Index, bool,
                          Number*) override {
    for (TypeIndex i = 1; i <= types_; ++i) {
      x[c(i)] = std::max(start_.c[i], p_.preferences.minConsumption);
      x[z(i)] = std::clamp(start_.z[i], 0.0, p_.preferences.maxHours * p_.n[i]);
    }
    if (p_.maximin()) {
      // Just below the least utility at the start, so that every u_i >= t
      // holds there.
      double least = std::numeric_limits<double>::infinity();
      for (TypeIndex i = 1; i <= types_; ++i) {
        UtilityTerms u{};
        least = own(x, i, u) ? std::min(least, u.value) : least;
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
      UtilityTerms u{};
      if (!own(x, i, u)) {
        return false;
      }
      value -= p_.welfareWeight(i) * welfareTerms(u.value, p_.welfare).value;
    }
    return true;
  }

  bool eval_grad_f(Index, const Number* x, bool, Number* gradient) override {
    if (p_.maximin()) {
      for (TypeIndex i = 1; i <= types_; ++i) {
        gradient[c(i)] = 0.0;
        gradient[z(i)] = 0.0;
      }
      gradient[t()] = -1.0;
      return true;
    }
    for (TypeIndex i = 1; i <= types_; ++i) {
      UtilityTerms u{};
      if (!own(x, i, u)) {
        return false;
      }
      const double slope = p_.welfareWeight(i) * welfareTerms(u.value, p_.welfare).slope;
      gradient[c(i)] = -slope * u.dc;
      gradient[z(i)] = -slope * u.dz;
    }
    return true;
  }

  bool eval_g(Index, const Number* x, bool, Index, Number* g) override {
    double revenue = 0.0;
    for (TypeIndex i = 1; i <= types_; ++i) {
      revenue += p_.mass(i) * (x[z(i)] - x[c(i)]);
    }
    g[0] = revenue;
    if (p_.maximin()) {
      for (TypeIndex i = 1; i <= types_; ++i) {
        UtilityTerms u{};
        if (!own(x, i, u)) {
          return false;
        }
        g[floor(i)] = u.value - x[t()];
      }
    }
    if (!p_.incentiveCompatible) {
      return true;
    }
    for (TypeIndex i = 2; i <= types_; ++i) {
      UtilityTerms mine{};
      UtilityTerms theirs{};
      if (!own(x, i, mine) || !mimic(x, i, i - 1, theirs)) {
        return false;
      }
      g[downward(i)] = mine.value - theirs.value;
    }
    for (TypeIndex i = 1; i < types_; ++i) {
      g[upward(i)] = ownProduct(x, i).value - mimicProduct(x, i, i + 1).value;
      if (!std::isfinite(g[upward(i)])) {
        return false;  // outside the domain: the solver shortens its step
      }
      g[rising(i)] = x[z(i + 1)] - x[z(i)];
    }
    return true;
  }

  bool eval_jac_g(Index, const Number* x, bool, Index, Index, Index* rows, Index* columns,
                  Number* values) override {
    JacobianEntries entry(rows, columns, values);
    for (TypeIndex i = 1; i <= types_; ++i) {
      entry(0, c(i), -p_.mass(i));
      entry(0, z(i), p_.mass(i));
    }
    if (p_.maximin()) {
      for (TypeIndex i = 1; i <= types_; ++i) {
        UtilityTerms u{};
        if (entry.withValues() && !own(x, i, u)) {
          return false;
        }
        entry(floor(i), c(i), u.dc);
        entry(floor(i), z(i), u.dz);
        entry(floor(i), t(), -1.0);
      }
    }
    if (!p_.incentiveCompatible) {
      return true;
    }
    for (TypeIndex i = 2; i <= types_; ++i) {
      if (!incentiveRow(x, downward(i), i, i - 1, entry)) {
        return false;
      }
    }
    for (TypeIndex i = 1; i < types_; ++i) {
      // x is absent when only the structure is asked for.
      const bool withValues = entry.withValues();
      const ProductTerms mine = withValues ? ownProduct(x, i) : ProductTerms{};
      const ProductTerms theirs = withValues ? mimicProduct(x, i, i + 1) : ProductTerms{};
      entry(upward(i), c(i), mine.dc);
      entry(upward(i), z(i), mine.dz);
      entry(upward(i), c(i + 1), -theirs.dc);
      entry(upward(i), z(i + 1), -theirs.dz);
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
    std::vector<double>& cc = blocks.levelLevel;
    std::vector<double>& zc = blocks.incomeLevel;
    std::vector<double>& zz = blocks.incomeIncome;
    for (TypeIndex i = 1; i <= types_; ++i) {
      UtilityTerms u{};
      if (!own(x, i, u)) {
        return false;
      }
      if (p_.maximin()) {
        // The objective -t is linear; each u_i - t >= 0 brings u_i's curvature.
        const double multiplier = lambda[floor(i)];
        cc[i] += multiplier * u.dcc;
        zz[i] += multiplier * u.dzz;
        continue;
      }
      const WelfareTerms w = welfareTerms(u.value, p_.welfare);
      const double weight = p_.welfareWeight(i);
      const double slope = weight * w.slope;
      const double curvature = weight * w.curvature;
      cc[i] -= objectiveFactor * (curvature * u.dc * u.dc + slope * u.dcc);
      zc[i] -= objectiveFactor * (curvature * u.dc * u.dz);
      zz[i] -= objectiveFactor * (curvature * u.dz * u.dz + slope * u.dzz);
    }
    if (p_.incentiveCompatible) {
      for (TypeIndex i = 2; i <= types_; ++i) {
        if (!incentiveHessian(x, lambda[downward(i)], i, i - 1, cc, zz)) {
          return false;
        }
      }
      for (TypeIndex i = 1; i < types_; ++i) {
        const double multiplier = lambda[upward(i)];
        const ProductTerms mine = ownProduct(x, i);
        const ProductTerms theirs = mimicProduct(x, i, i + 1);
        zc[i] += multiplier * mine.dcz;
        zz[i] += multiplier * mine.dzz;
        zc[i + 1] -= multiplier * theirs.dcz;
        zz[i + 1] -= multiplier * theirs.dzz;
        if (!p_.preferences.logLeisure()) {
          cc[i] += multiplier * mine.dcc;
          cc[i + 1] -= multiplier * theirs.dcc;
        }
      }
    }
    blocks.write(values);
    return true;
  }

  void finalize_solution(Ipopt::SolverReturn, Index, const Number* x, const Number*, const Number*,
                         Index, const Number*, const Number* lambda, Number,
                         const Ipopt::IpoptData*, Ipopt::IpoptCalculatedQuantities*) override {
    solution_.allocation = Allocation(types_);
    for (TypeIndex i = 1; i <= types_; ++i) {
      solution_.allocation.c[i] = x[c(i)];
      solution_.allocation.z[i] = x[z(i)];
    }
    // Ipopt's multiplier of the budget row is dW*/dR here (checked against
    // finite differences in the tests); one more unit of revenue left to the
    // types is worth its opposite.
    solution_.budgetMultiplier = -lambda[0];
  }

 private:
  Index c(TypeIndex i) const { return i - 1; }
  Index z(TypeIndex i) const { return types_ + i - 1; }
  Index constraintCount() const {
    return (p_.incentiveCompatible ? 1 + 3 * (types_ - 1) : 1) + (p_.maximin() ? types_ : 0);
  }
  // Maximin's epigraph: the variable t and the rows u_i - t >= 0 after the others.
  Index t() const { return 2 * types_; }
  Index floor(TypeIndex i) const {
    return (p_.incentiveCompatible ? 1 + 3 * (types_ - 1) : 1) + (i - 1);
  }
  Index downward(TypeIndex i) const { return 1 + (i - 2); }
  Index upward(TypeIndex i) const { return types_ + (i - 1); }
  Index rising(TypeIndex i) const { return 2 * types_ - 1 + (i - 1); }

  bool own(const Number* x, TypeIndex i, UtilityTerms& u) const {
    return utilityTerms(x[c(i)], x[z(i)], p_.n[i], p_.preferences, u);
  }
  // Type i's utility of type j's bundle.
  bool mimic(const Number* x, TypeIndex i, TypeIndex j, UtilityTerms& u) const {
    return utilityTerms(x[c(j)], x[z(j)], p_.n[i], p_.preferences, u);
  }

  ProductTerms ownProduct(const Number* x, TypeIndex i) const {
    return upwardTerms(x[c(i)], x[z(i)], p_.n[i]);
  }
  // exp of type i's utility of type j's bundle.
  ProductTerms mimicProduct(const Number* x, TypeIndex i, TypeIndex j) const {
    return upwardTerms(x[c(j)], x[z(j)], p_.n[i]);
  }

  // What the upward constraints compare: exp(u) for log-leisure, u itself
  // for isoelastic preferences (NaN outside its domain, which the solver
  // then refuses as a step).
  ProductTerms upwardTerms(double consumption, double income, double skill) const {
    if (p_.preferences.logLeisure()) {
      return productTerms(consumption, income, skill, p_.preferences.leisureWeight);
    }
    UtilityTerms u{};
    if (!isoelasticTerms(consumption, income, skill, p_.preferences, u)) {
      const double nan = std::numeric_limits<double>::quiet_NaN();
      return ProductTerms{nan, nan, nan, nan, nan, nan};
    }
    return ProductTerms{u.value, u.dc, u.dz, 0.0, u.dzz, u.dcc};
  }

  // The row of u_i(c_i, z_i) - u_i(c_j, z_j).
  bool incentiveRow(const Number* x, Index row, TypeIndex i, TypeIndex j,
                    JacobianEntries& entry) const {
    UtilityTerms mine{};
    UtilityTerms theirs{};
    if (entry.withValues() && (!own(x, i, mine) || !mimic(x, i, j, theirs))) {
      return false;
    }
    entry(row, c(i), mine.dc);
    entry(row, z(i), mine.dz);
    entry(row, c(j), -theirs.dc);
    entry(row, z(j), -theirs.dz);
    return true;
  }

  bool incentiveHessian(const Number* x, double multiplier, TypeIndex i, TypeIndex j,
                        std::vector<double>& cc, std::vector<double>& zz) const {
    UtilityTerms mine{};
    UtilityTerms theirs{};
    if (!own(x, i, mine) || !mimic(x, i, j, theirs)) {
      return false;
    }
    cc[i] += multiplier * mine.dcc;
    zz[i] += multiplier * mine.dzz;
    cc[j] -= multiplier * theirs.dcc;
    zz[j] -= multiplier * theirs.dzz;
    return true;
  }

  const ScheduleProblem& p_;
  const Allocation& start_;
  NonlinearSolution& solution_;
  int types_;
};

}  // namespace

Ipopt::SmartPtr<Ipopt::TNLP> bundleSpaceNlp(const ScheduleProblem& problem, const Allocation& start,
                                            NonlinearSolution& solution) {
  return new BundleSpaceNlp(problem, start, solution);
}

}  // namespace optimal_tax
