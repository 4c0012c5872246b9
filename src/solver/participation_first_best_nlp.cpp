/*
 * Hands the first-best participation problem to Ipopt as a TNLP with four unknowns per type (the
 * working bundle, the non-workers' consumption and the threshold), stored in four consecutive
 * blocks, and a single equality row: the budget. Each callback rebuilds a type's terms from x
 * through terms(), so the objective, its gradient and its Hessian all rest on the same E_i. The
 * objective is negated because Ipopt minimises. Types are linked only through the budget row, so
 * the Jacobian has four entries per type and the Hessian one lower-triangular 4x4 block per type.
 * finalize_solution writes into the NonlinearSolution given at construction.
 */
#include "solver/participation_first_best_nlp.hpp"

#include <algorithm>
#include <cmath>

#include "model/participation_margin.hpp"
#include "solver/participation_first_best.hpp"
#include "solver/sparse_derivatives.hpp"

namespace optimal_tax {

namespace {

using Ipopt::Index;
using Ipopt::Number;

// Type i's terms at one point.
struct FirstBestTerms {
  UtilityTerms u{};     // of the working bundle
  UtilityTerms idle{};  // of the non-workers' consumption, at no hours
  ParticipationTerms f{};
  double gap = 0.0;              // D = u - u0 - k
  double expected = 0.0;         // E
  double taxWithTransfer = 0.0;  // T = z - c + d
};

class ParticipationFirstBestNlp : public Ipopt::TNLP {
 public:
  // The problem, start and solution are held by reference, so the caller must keep them alive
  // until Ipopt has called finalize_solution.
  ParticipationFirstBestNlp(const ScheduleProblem& problem, const Allocation& start,
                            double startTransfer, NonlinearSolution& solution)
      : p_(problem),
        preferences_(problem.preferences()),
        margin_(*problem.model.participation),
        start_(start),
        startTransfer_(startTransfer),
        solution_(solution),
        types_(problem.typeCount()) {}

  bool get_nlp_info(Index& n, Index& m, Index& nnzJacobian, Index& nnzHessian,
                    IndexStyleEnum& style) override {
    // With N = 3 types there are 12 unknowns, one row, 12 Jacobian entries and 24 Hessian entries:
    // eight per type, in the order eval_h lists them.
    n = 4 * types_;
    m = 1;
    nnzJacobian = 4 * types_;
    nnzHessian = 8 * types_;
    style = C_STYLE;
    return true;
  }

  bool get_bounds_info(Index, Number* xl, Number* xu, Index, Number* gl, Number* gu) override {
    for (TypeIndex i = 1; i <= types_; ++i) {
      xl[c(i)] = preferences_.minConsumption;
      // 2e19 lies beyond Ipopt's default infinity of 1e19, so consumption has no upper bound.
      xu[c(i)] = 2e19;
      xl[z(i)] = margin_.minHours * p_.n[i];
      xu[z(i)] = preferences_.maxHours * p_.n[i];
      xl[d(i)] = preferences_.minConsumption;
      xu[d(i)] = 2e19;
      // Beyond kThresholdReach scales from costMean the share sent to work no longer moves, and
      // its derivatives vanish.
      xl[k(i)] = margin_.costMean - kThresholdReach * margin_.costScale;
      xu[k(i)] = margin_.costMean + kThresholdReach * margin_.costScale;
    }
    // Equal lower and upper bounds make the budget an equality at flatTaxRevenue.
    gl[0] = p_.flatTaxRevenue;
    gu[0] = p_.flatTaxRevenue;
    return true;
  }

  bool get_starting_point(Index, bool, Number* x, bool, Number*, Number*, Index, bool,
                          Number*) override {
    // Only the primal point is written here; any multiplier starts Ipopt asks for are left
    // untouched.
    const double reach = kThresholdReach * margin_.costScale;
    for (TypeIndex i = 1; i <= types_; ++i) {
      x[c(i)] = std::max(start_.c[i], preferences_.minConsumption);
      x[z(i)] =
          std::clamp(start_.z[i], margin_.minHours * p_.n[i], preferences_.maxHours * p_.n[i]);
      x[d(i)] = std::max(startTransfer_, preferences_.minConsumption);
      // Those who would choose to work: the threshold at the gain.
      UtilityTerms u{};
      UtilityTerms idle{};
      // Where either utility cannot be evaluated at the clamped start, the threshold starts at the
      // cost's location.
      double gain = margin_.costMean;
      if (preferences_.utilityTerms(x[c(i)], x[z(i)], p_.n[i], u) &&
          preferences_.utilityTerms(x[d(i)], 0.0, p_.n[i], idle)) {
        // At the optimum the threshold is u - u0 + r T; the start drops the revenue term r T and
        // sends to work those who gain from it.
        gain = u.value - idle.value;
      }
      x[k(i)] = std::clamp(gain, margin_.costMean - reach, margin_.costMean + reach);
    }
    return true;
  }

  // Welfare is subtracted because Ipopt minimises. If any type's utility fails, false is returned,
  // which Ipopt reads as an evaluation failure at this point.
  bool eval_f(Index, const Number* x, bool, Number& value) override {
    value = 0.0;
    for (TypeIndex i = 1; i <= types_; ++i) {
      FirstBestTerms t;
      if (!terms(x, i, t)) {
        return false;
      }
      value -= p_.welfareWeight(i) * p_.criterion().terms(t.expected).value;
    }
    return true;
  }

  bool eval_grad_f(Index, const Number* x, bool, Number* gradient) override {
    for (TypeIndex i = 1; i <= types_; ++i) {
      FirstBestTerms t;
      if (!terms(x, i, t)) {
        return false;
      }
      const double slope = p_.welfareWeight(i) * p_.criterion().terms(t.expected).slope;
      // dE is F u_c, F u_z and (1 - F) u0'. For k, the surplus term's derivative F cancels the -F
      // from the gap, leaving f D.
      gradient[c(i)] = -slope * t.f.share * t.u.dc;
      gradient[z(i)] = -slope * t.f.share * t.u.dz;
      gradient[d(i)] = -slope * t.f.idleShare * t.idle.dc;
      gradient[k(i)] = -slope * t.f.slope * t.gap;
    }
    return true;
  }

  bool eval_g(Index, const Number* x, bool, Index, Number* g) override {
    double revenue = 0.0;
    for (TypeIndex i = 1; i <= types_; ++i) {
      // Only the margin's terms are needed here, not utilities, so this evaluation cannot fail.
      const ParticipationTerms f = margin_.at(x[k(i)]);
      revenue += p_.mass(i) * (f.share * (x[z(i)] - x[c(i)]) - f.idleShare * x[d(i)]);
    }
    g[0] = revenue;
    return true;
  }

  bool eval_jac_g(Index, const Number* x, bool, Index, Index, Index* rows, Index* columns,
                  Number* values) override {
    JacobianEntries entry(rows, columns, values);
    for (TypeIndex i = 1; i <= types_; ++i) {
      ParticipationTerms f{};
      double tax = 0.0;
      // On the structure call there are no values, so f and tax stay zero and entry records
      // positions only.
      if (entry.withValues()) {
        f = margin_.at(x[k(i)]);
        tax = x[z(i)] - x[c(i)] + x[d(i)];
      }
      const double m = p_.mass(i);
      entry(0, c(i), -m * f.share);
      entry(0, z(i), m * f.share);
      entry(0, d(i), -m * f.idleShare);
      // The derivative in k of F (z - c) - (1 - F) d is f (z - c + d), which is f T.
      entry(0, k(i), m * f.slope * tax);
    }
    return true;
  }

  bool eval_h(Index, const Number* x, bool, Number objectiveFactor, Index, const Number* lambda,
              bool, Index, Index* rows, Index* columns, Number* values) override {
    Index e = 0;
    // Structure: eight lower-triangle pairs per type. Because c < z < d < k in index order, every
    // pair has row >= column, and the values below follow this same order.
    if (values == nullptr) {
      for (TypeIndex i = 1; i <= types_; ++i) {
        const Index at[8][2] = {{c(i), c(i)}, {z(i), c(i)}, {z(i), z(i)}, {d(i), d(i)},
                                {k(i), c(i)}, {k(i), z(i)}, {k(i), d(i)}, {k(i), k(i)}};
        for (const auto& entry : at) {
          rows[e] = entry[0];
          columns[e++] = entry[1];
        }
      }
      return true;
    }
    for (TypeIndex i = 1; i <= types_; ++i) {
      FirstBestTerms t;
      if (!terms(x, i, t)) {
        return false;
      }
      const SmoothTerms w = p_.criterion().terms(t.expected);
      // Ipopt's Lagrangian is objectiveFactor times the objective plus lambda times the row, so
      // the two parts are scaled separately.
      const double slope = objectiveFactor * p_.welfareWeight(i) * w.slope;
      const double curvature = objectiveFactor * p_.welfareWeight(i) * w.curvature;
      const double budget = lambda[0] * p_.mass(i);
      const double share = t.f.share;
      const double f = t.f.slope;
      // dE = (F u_c, F u_z, (1 - F) u0', f D).
      const double ec = share * t.u.dc;
      const double ez = share * t.u.dz;
      const double ed = t.f.idleShare * t.idle.dc;
      const double ek = f * t.gap;
      // -(W'' dE dE' + W' d2E) + budget d2b, d2E and d2b as in the header
      // of the first-best's derivation: d2E has F u's block, (1 - F) u0'',
      // f (u_c, u_z, -u0') against k and f' D - f at (k, k); d2b has
      // f (-1, 1, 1) against k and f' T at (k, k).
      values[e++] = -(curvature * ec * ec + slope * share * t.u.dcc);
      values[e++] = -(curvature * ez * ec + slope * share * t.u.dcz);
      values[e++] = -(curvature * ez * ez + slope * share * t.u.dzz);
      values[e++] = -(curvature * ed * ed + slope * t.f.idleShare * t.idle.dcc);
      // (k, c): F u_c moves with k by f u_c; the budget's -F (c) moves by -f.
      values[e++] = -(curvature * ek * ec + slope * f * t.u.dc) - budget * f;
      values[e++] = -(curvature * ek * ez + slope * f * t.u.dz) + budget * f;
      // (k, d): dE/dd = (1 - F) u0' moves with k by -f u0', hence the minus sign inside; the
      // budget's -(1 - F) moves by +f.
      values[e++] = -(curvature * ek * ed - slope * f * t.idle.dc) + budget * f;
      // (k, k): d2E is f' D - f and d2b is f' T.
      values[e++] = -(curvature * ek * ek + slope * (t.f.curvature * t.gap - f)) +
                    budget * t.f.curvature * t.taxWithTransfer;
    }
    return true;
  }

  void finalize_solution(Ipopt::SolverReturn, Index, const Number* x, const Number*, const Number*,
                         Index, const Number*, const Number* lambda, Number,
                         const Ipopt::IpoptData*, Ipopt::IpoptCalculatedQuantities*) override {
    // The point is written whatever the solver returned; the SolverReturn is not read here.
    solution_.allocation = Allocation(types_);
    solution_.thresholds = perType(types_);
    solution_.idleConsumption = perType(types_);
    for (TypeIndex i = 1; i <= types_; ++i) {
      solution_.allocation.c[i] = x[c(i)];
      solution_.allocation.z[i] = x[z(i)];
      solution_.thresholds[i] = x[k(i)];
      solution_.idleConsumption[i] = x[d(i)];
    }
    // Ipopt's lambda of the budget row is d(-W*)/dR, so its negation gives the sign that
    // NonlinearSolution documents for budgetMultiplier.
    solution_.budgetMultiplier = -lambda[0];
  }

 private:
  // Block layout, for example with N = 3: c at 0..2, z at 3..5, d at 6..8, k at 9..11.
  Index c(TypeIndex i) const { return i - 1; }
  Index z(TypeIndex i) const { return types_ + i - 1; }
  Index d(TypeIndex i) const { return 2 * types_ + i - 1; }
  Index k(TypeIndex i) const { return 3 * types_ + i - 1; }

  // E = u0 + F D + surplus. Returns false if either utility cannot be evaluated or E is not
  // finite.
  bool terms(const Number* x, TypeIndex i, FirstBestTerms& t) const {
    if (!preferences_.utilityTerms(x[c(i)], x[z(i)], p_.n[i], t.u) ||
        !preferences_.utilityTerms(x[d(i)], 0.0, p_.n[i], t.idle)) {
      return false;
    }
    t.f = margin_.at(x[k(i)]);
    t.gap = t.u.value - t.idle.value - x[k(i)];
    t.expected = t.idle.value + t.f.share * t.gap + t.f.surplus;
    t.taxWithTransfer = x[z(i)] - x[c(i)] + x[d(i)];
    return std::isfinite(t.expected);
  }

  const ScheduleProblem& p_;
  const Preferences& preferences_;
  const ParticipationMargin& margin_;
  const Allocation& start_;
  double startTransfer_;
  NonlinearSolution& solution_;
  int types_;
};

}  // namespace

Ipopt::SmartPtr<Ipopt::TNLP> participationFirstBestNlp(const ScheduleProblem& problem,
                                                       const Allocation& start,
                                                       double startTransfer,
                                                       NonlinearSolution& solution) {
  return new ParticipationFirstBestNlp(problem, start, startTransfer, solution);
}

}  // namespace optimal_tax
