/*
 * Poses the schedule problem to Ipopt as a nonlinear program in each type's consumption and
 * income, laid out as c_1..c_N then z_1..z_N, followed by whatever variables the least-utility
 * epigraph adds. Rows sit in a fixed order: the budget at row 0, the neighbour incentive rows when
 * incentiveCompatible, the epigraph's rows, then under a reform one utility floor per type.
 * floorRow and floorRowsEnd rebuild these offsets from that order, so every evaluation indexes
 * rows the same way. Each evaluation recomputes each type's utility terms from x through own, and
 * finalize_solution copies the answer and multipliers out.
 */
#include "solver/bundle_space_nlp.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "solver/least_utility_epigraph.hpp"
#include "solver/neighbour_incentive_rows.hpp"
#include "solver/sparse_derivatives.hpp"

namespace optimal_tax {

namespace {

using Ipopt::Index;
using Ipopt::Number;

// Holds references to the problem, start and solution, so all three must outlive the solver run.
// rows_ is declared before epigraph_, so incentiveRowsEnd, which reads rows_.end(), is ready when
// epigraph_ is built.
class BundleSpaceNlp : public Ipopt::TNLP {
 public:
  BundleSpaceNlp(const ScheduleProblem& problem, const Allocation& start,
                 NonlinearSolution& solution)
      : p_(problem),
        preferences_(problem.preferences()),
        start_(start),
        solution_(solution),
        types_(problem.typeCount()),
        rows_(preferences_, problem.n, types_),
        epigraph_(problem.leastUtility(), types_, 2 * types_, incentiveRowsEnd()) {
    // Floors are kept in utility so eval_g can compare u_i with them directly; utilityFloors_ is
    // filled and read only under a reform.
    if (p_.reform()) {
      // The floors in utility: U of each level floor.
      utilityFloors_ = perType(types_);
      for (TypeIndex i = 1; i <= types_; ++i) {
        utilityFloors_[i] = preferences_.utilityOfLevel(p_.levelFloors[i]).value;
      }
    }
  }

  bool get_nlp_info(Index& n, Index& m, Index& nnzJacobian, Index& nnzHessian,
                    IndexStyleEnum& style) override {
    n = 2 * types_ + epigraph_.variables();
    // m is the end of the last block of rows, so every row index used below lies in [0, m).
    m = floorRowsEnd();
    // Two budget entries per type, three per epigraph row, c_i and z_i per floor. This count must
    // match the entries eval_jac_g emits.
    nnzJacobian = 2 * types_ +
                  (p_.incentiveCompatible ? NeighbourIncentiveRows::jacobianEntries(types_) : 0) +
                  3 * epigraph_.rows() + (p_.reform() ? 2 * types_ : 0);
    // Three per type, the cc, cz and zz entries of its 2x2 block, since no term couples two types'
    // bundles.
    nnzHessian = 3 * types_;
    style = C_STYLE;
    return true;
  }

  bool get_bounds_info(Index, Number* xl, Number* xu, Index m, Number* gl, Number* gu) override {
    for (TypeIndex i = 1; i <= types_; ++i) {
      xl[c(i)] = preferences_.minConsumption;
      // 2e19 lies above Ipopt's default infinity threshold of 1e19, so this bound is treated as
      // absent.
      xu[c(i)] = 2e19;  // no upper bound
      xl[z(i)] = 0.0;
      // Income is at most maxHours at the type's skill; e.g. maxHours 1 and n_i 20 allow z_i up to
      // 20.
      xu[z(i)] = preferences_.maxHours * p_.n[i];
    }
    if (epigraph_.active()) {
      epigraph_.bounds(xl, xu);
    }
    // The optimum raises the revenue; the reform raises what it can.
    gl[0] = p_.reform() ? -2e19 : p_.flatTaxRevenue;
    gu[0] = p_.reform() ? 2e19 : p_.flatTaxRevenue;
    // Every row after the budget is an expression that must be non-negative, with no upper limit.
    for (Index k = 1; k < m; ++k) {
      gl[k] = 0.0;
      gu[k] = 2e19;
    }
    return true;
  }

  bool get_starting_point(Index, bool, Number* x, bool, Number*, Number*, Index, bool,
                          Number*) override {
    for (TypeIndex i = 1; i <= types_; ++i) {
      // The start may lie outside the box; it is moved to the nearest point within the same bounds
      // get_bounds_info sets.
      x[c(i)] = std::max(start_.c[i], preferences_.minConsumption);
      x[z(i)] = std::clamp(start_.z[i], 0.0, preferences_.maxHours * p_.n[i]);
    }
    if (epigraph_.active()) {
      double least = std::numeric_limits<double>::infinity();
      for (TypeIndex i = 1; i <= types_; ++i) {
        UtilityTerms u{};
        // A type whose bundle lies outside the preferences' domain is skipped; if none has a
        // defined utility, the epigraph starts from infinity.
        least = own(x, i, u) ? std::min(least, u.value) : least;
      }
      epigraph_.start(x, least);
    }
    return true;
  }

  // Three objectives, tested in this order: a reform minimises revenue given up, maximin minimises
  // the epigraph's objective, otherwise minus the weighted sum of W(u_i), so that minimising
  // maximises welfare. A bundle outside the domain makes the evaluation fail.
  bool eval_f(Index, const Number* x, bool, Number& value) override {
    if (p_.reform()) {
      // The revenue given up, sum m (c - z), to be made least.
      value = 0.0;
      for (TypeIndex i = 1; i <= types_; ++i) {
        value += p_.mass(i) * (x[c(i)] - x[z(i)]);
      }
      return true;
    }
    if (epigraph_.active()) {
      value = epigraph_.objective(x);
      return true;
    }
    value = 0.0;
    for (TypeIndex i = 1; i <= types_; ++i) {
      UtilityTerms u{};
      if (!own(x, i, u)) {
        return false;
      }
      value -= p_.welfareWeight(i) * p_.criterion().terms(u.value).value;
    }
    return true;
  }

  bool eval_grad_f(Index, const Number* x, bool, Number* gradient) override {
    if (p_.reform()) {
      for (TypeIndex i = 1; i <= types_; ++i) {
        gradient[c(i)] = p_.mass(i);
        gradient[z(i)] = -p_.mass(i);
      }
      return true;
    }
    if (epigraph_.active()) {
      for (TypeIndex i = 1; i <= types_; ++i) {
        gradient[c(i)] = 0.0;
        gradient[z(i)] = 0.0;
      }
      epigraph_.gradient(gradient);
      return true;
    }
    for (TypeIndex i = 1; i <= types_; ++i) {
      UtilityTerms u{};
      if (!own(x, i, u)) {
        return false;
      }
      // Chain rule: the derivative of -w W(u) in c is -w W'(u) u_c, and likewise in z.
      const double slope = p_.welfareWeight(i) * p_.criterion().terms(u.value).slope;
      gradient[c(i)] = -slope * u.dc;
      gradient[z(i)] = -slope * u.dz;
    }
    return true;
  }

  // g[0] is revenue, sum m (z - c), the negative of the reform's objective; outside a reform its
  // bounds fix it at the flat tax's revenue.
  bool eval_g(Index, const Number* x, bool, Index, Number* g) override {
    double revenue = 0.0;
    for (TypeIndex i = 1; i <= types_; ++i) {
      revenue += p_.mass(i) * (x[z(i)] - x[c(i)]);
    }
    g[0] = revenue;
    if (p_.reform()) {
      for (TypeIndex i = 1; i <= types_; ++i) {
        UtilityTerms u{};
        if (!own(x, i, u)) {
          return false;
        }
        g[floorRow(i)] = u.value - utilityFloors_[i];
      }
    }
    if (epigraph_.active()) {
      for (TypeIndex i = 1; i <= types_; ++i) {
        UtilityTerms u{};
        if (!own(x, i, u)) {
          return false;
        }
        g[epigraph_.row(i)] = epigraph_.rowValue(x, u.value);
      }
    }
    if (!p_.incentiveCompatible) {
      return true;
    }
    // The incentive rows are written by rows_, at the positions it owns from row 1 up to its end.
    return rows_.values(x, g);
  }

  bool eval_jac_g(Index, const Number* x, bool, Index, Index, Index* rows, Index* columns,
                  Number* values) override {
    JacobianEntries entry(rows, columns, values);
    // x is absent when only the structure is asked for.
    const bool withValues = entry.withValues();
    for (TypeIndex i = 1; i <= types_; ++i) {
      entry(0, c(i), -p_.mass(i));
      entry(0, z(i), p_.mass(i));
    }
    if (p_.reform()) {
      for (TypeIndex i = 1; i <= types_; ++i) {
        UtilityTerms u{};
        // In the structure pass own is not called and u stays zero; entries still go out in the
        // same order so the positions line up with the values pass.
        if (withValues && !own(x, i, u)) {
          return false;
        }
        entry(floorRow(i), c(i), u.dc);
        entry(floorRow(i), z(i), u.dz);
      }
    }
    if (epigraph_.active()) {
      for (TypeIndex i = 1; i <= types_; ++i) {
        UtilityTerms u{};
        if (withValues && !own(x, i, u)) {
          return false;
        }
        entry(epigraph_.row(i), c(i), u.dc);
        entry(epigraph_.row(i), z(i), u.dz);
        epigraph_.variableEntry(entry, i);
      }
    }
    if (!p_.incentiveCompatible) {
      return true;
    }
    return rows_.jacobian(x, entry);
  }

  // The Lagrangian's Hessian: objectiveFactor times the objective's plus each row's multiplier
  // times its Hessian; the budget row is linear and adds nothing.
  bool eval_h(Index, const Number* x, bool, Number objectiveFactor, Index, const Number* lambda,
              bool, Index, Index* rows, Index* columns, Number* values) override {
    if (values == nullptr) {
      HessianBlocks::structure(types_, rows, columns);
      return true;
    }
    HessianBlocks blocks(types_);
    for (TypeIndex i = 1; i <= types_; ++i) {
      UtilityTerms u{};
      if (!own(x, i, u)) {
        return false;
      }
      if (p_.reform()) {
        // The objective is linear; each floor brings u_i's curvature.
        addCurvature(blocks, i, lambda[floorRow(i)], u);
        continue;
      }
      if (epigraph_.active()) {
        // The objective -t is linear; each u_i - t >= 0 brings u_i's curvature.
        addCurvature(blocks, i, lambda[epigraph_.row(i)], u);
        continue;
      }
      // -w W(u(c, z)): -w (W'' grad u grad u' + W' Hessian of u).
      const SmoothTerms w = p_.criterion().terms(u.value);
      const double weight = p_.welfareWeight(i);
      const double slope = weight * w.slope;
      const double curvature = weight * w.curvature;
      blocks.levelLevel[i] -= objectiveFactor * (curvature * u.dc * u.dc + slope * u.dcc);
      blocks.incomeLevel[i] -= objectiveFactor * (curvature * u.dc * u.dz + slope * u.dcz);
      blocks.incomeIncome[i] -= objectiveFactor * (curvature * u.dz * u.dz + slope * u.dzz);
    }
    // rows_ adds the incentive rows' curvature into the same per-type blocks, keeping the 3N
    // pattern.
    if (p_.incentiveCompatible && !rows_.addCurvature(x, lambda, blocks)) {
      return false;
    }
    blocks.write(values);
    return true;
  }

  void finalize_solution(Ipopt::SolverReturn, Index, const Number* x, const Number*, const Number*,
                         Index, const Number*, const Number* lambda, Number,
                         const Ipopt::IpoptData*, Ipopt::IpoptCalculatedQuantities*) override {
    // The allocation is rebuilt with this problem's type count, replacing whatever solution held
    // before.
    solution_.allocation = Allocation(types_);
    for (TypeIndex i = 1; i <= types_; ++i) {
      solution_.allocation.c[i] = x[c(i)];
      solution_.allocation.z[i] = x[z(i)];
    }
    // Ipopt's multiplier of the budget row is dW*/dR here (checked against
    // finite differences in the tests); one more unit of revenue left to the
    // types is worth its opposite.
    solution_.budgetMultiplier = -lambda[0];
    if (p_.reform()) {
      // A floor's multiplier: the revenue one more unit of the type's
      // utility costs, -lambda (Ipopt's lambda of an active lower bound on a
      // row is negative).
      solution_.floorMultipliers = perType(types_);
      for (TypeIndex i = 1; i <= types_; ++i) {
        solution_.floorMultipliers[i] = -lambda[floorRow(i)];
      }
    }
  }

 private:
  // c_i takes indices 0..N-1 and z_i N..2N-1; e.g. with N = 3, z_2 is index 4.
  Index c(TypeIndex i) const { return i - 1; }
  Index z(TypeIndex i) const { return types_ + i - 1; }
  // Without incentive rows the next block starts right after the budget row, at 1.
  Index incentiveRowsEnd() const { return p_.incentiveCompatible ? rows_.end() : 1; }
  // The reform's floors, u_i - floor_i >= 0, after every other row.
  Index floorRow(TypeIndex i) const { return incentiveRowsEnd() + epigraph_.rows() + (i - 1); }
  // Floor rows exist only under a reform, so otherwise the last block ends with the epigraph's
  // rows.
  Index floorRowsEnd() const {
    return incentiveRowsEnd() + epigraph_.rows() + (p_.reform() ? types_ : 0);
  }

  // Type i's utility terms at its own skill; false where (c_i, z_i) lies outside the preferences'
  // domain.
  bool own(const Number* x, TypeIndex i, UtilityTerms& u) const {
    return preferences_.utilityTerms(x[c(i)], x[z(i)], p_.n[i], u);
  }
  // multiplier times the second derivatives of u in the block of type i.
  static void addCurvature(HessianBlocks& blocks, TypeIndex i, double multiplier,
                           const UtilityTerms& u) {
    blocks.levelLevel[i] += multiplier * u.dcc;
    blocks.incomeLevel[i] += multiplier * u.dcz;
    blocks.incomeIncome[i] += multiplier * u.dzz;
  }

  const ScheduleProblem& p_;
  const Preferences& preferences_;
  const Allocation& start_;
  NonlinearSolution& solution_;
  int types_;
  NeighbourIncentiveRows rows_;
  LeastUtilityEpigraph epigraph_;
  PerType utilityFloors_;  // the reform's, in utility (1..N)
};

}  // namespace

// Ipopt's SmartPtr takes ownership of the new object and deletes it when the last reference goes.
Ipopt::SmartPtr<Ipopt::TNLP> bundleSpaceNlp(const ScheduleProblem& problem, const Allocation& start,
                                            NonlinearSolution& solution) {
  return new BundleSpaceNlp(problem, start, solution);
}

}  // namespace optimal_tax
