/*
 * Hands the second-best participation problem to Ipopt. Each type has a working bundle (c_i, z_i),
 * and all non-workers share one transfer c0. Each type's share of workers comes from its own gain
 * u_i - u0 through the participation margin. Row 0 is the budget, then the neighbour incentive
 * rows, then, in a reform, one floor per type on expected utility. In a reform the objective is
 * the revenue forgone and the budget row is free. Every callback first evaluates the shared idle
 * utility, then each type's terms from it. finalize_solution keeps every multiplier so that a
 * later solve can warm-start from them.
 */
#include "solver/participation_nlp.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "model/participation_margin.hpp"
#include "solver/neighbour_incentive_rows.hpp"
#include "solver/sparse_derivatives.hpp"

namespace optimal_tax {

namespace {

using Ipopt::Index;
using Ipopt::Number;

// A symmetric 3x3 matrix over (c_i, z_i, c0), lower triangle.
struct TypeBlock {
  double cc = 0.0;
  double zc = 0.0;
  double zz = 0.0;
  double oc = 0.0;  // (c0, c_i)
  double oz = 0.0;  // (c0, z_i)
  double oo = 0.0;  // (c0, c0)
};

// What type i's expected utility and budget term are at one point.
struct TypeTerms {
  UtilityTerms u{};
  ParticipationTerms p{};
  double expected = 0.0;
  double taxWithTransfer = 0.0;  // T = z - c + c0
};

class ParticipationNlp : public Ipopt::TNLP {
 public:
  ParticipationNlp(const ScheduleProblem& problem, const Allocation& start, double startTransfer,
                   const Multipliers& startMultipliers, const BeyondReach& beyond,
                   NonlinearSolution& solution)
      : p_(problem),
        preferences_(problem.preferences()),
        margin_(*problem.model.participation),
        start_(start),
        startTransfer_(startTransfer),
        startMultipliers_(startMultipliers),
        solution_(solution),
        types_(problem.typeCount()),
        rows_(preferences_, problem.n, types_, beyond, margin_.minHours) {}

  bool get_nlp_info(Index& n, Index& m, Index& nnzJacobian, Index& nnzHessian,
                    IndexStyleEnum& style) override {
    // With N = 3 there are 7 unknowns and 16 Hessian entries: five per type plus the single (c0,
    // c0).
    n = 2 * types_ + 1;
    m = floorRowsEnd();
    // The budget touches every unknown (2N + 1 entries). Each reform floor touches c_i, z_i and c0
    // (3N entries).
    nnzJacobian = 2 * types_ + 1 + NeighbourIncentiveRows::jacobianEntries(types_) +
                  (p_.reform() ? 3 * types_ : 0);
    nnzHessian = 5 * types_ + 1;
    style = C_STYLE;
    return true;
  }

  bool get_bounds_info(Index, Number* xl, Number* xu, Index m, Number* gl, Number* gu) override {
    for (TypeIndex i = 1; i <= types_; ++i) {
      xl[c(i)] = preferences_.minConsumption;
      xu[c(i)] = 2e19;
      xl[z(i)] = margin_.minHours * p_.n[i];
      xu[z(i)] = preferences_.maxHours * p_.n[i];
    }
    xl[transfer()] = preferences_.minConsumption;
    xu[transfer()] = 2e19;
    // The optimum raises the revenue; the reform raises what it can.
    gl[0] = p_.reform() ? -2e19 : p_.flatTaxRevenue;
    gu[0] = p_.reform() ? 2e19 : p_.flatTaxRevenue;
    // Every row after the budget, whether an incentive row or a floor, is held at zero or above.
    for (Index k = 1; k < m; ++k) {
      gl[k] = 0.0;
      gu[k] = 2e19;
    }
    return true;
  }

  bool get_starting_point(Index n, bool, Number* x, bool initialiseBounds, Number* lower,
                          Number* upper, Index m, bool initialiseRows, Number* rows) override {
    const Multipliers& given = startMultipliers_;
    if (initialiseBounds || initialiseRows) {
      // Multipliers are copied only when Ipopt asks for them, and only if their sizes match m and
      // n exactly. Multipliers from a problem with a different row count fail the solve here
      // rather than being used misaligned.
      if (given.rows.size() != static_cast<std::size_t>(m) ||
          given.lowerBounds.size() != static_cast<std::size_t>(n) ||
          given.upperBounds.size() != static_cast<std::size_t>(n)) {
        return false;  // asked for multipliers it was not given
      }
      std::copy(given.lowerBounds.begin(), given.lowerBounds.end(), lower);
      std::copy(given.upperBounds.begin(), given.upperBounds.end(), upper);
      std::copy(given.rows.begin(), given.rows.end(), rows);
    }
    for (TypeIndex i = 1; i <= types_; ++i) {
      // The start is moved inside the bounds, as in get_bounds_info.
      x[c(i)] = std::max(start_.c[i], preferences_.minConsumption);
      x[z(i)] =
          std::clamp(start_.z[i], margin_.minHours * p_.n[i], preferences_.maxHours * p_.n[i]);
    }
    x[transfer()] = std::max(startTransfer_, preferences_.minConsumption);
    return true;
  }

  bool eval_f(Index, const Number* x, bool, Number& value) override {
    UtilityTerms idle{};
    // The idle utility is computed once per evaluation and shared by every type; if it fails, the
    // whole evaluation fails.
    if (!idleTerms(x, idle)) {
      return false;
    }
    value = 0.0;
    for (TypeIndex i = 1; i <= types_; ++i) {
      TypeTerms t;
      if (!typeTerms(x, i, idle, t)) {
        return false;
      }
      // The reform: the revenue given up, to be made least.
      value -= p_.reform() ? p_.mass(i) * budgetTerm(x, i, t)
                           : p_.welfareWeight(i) * p_.criterion().terms(t.expected).value;
    }
    return true;
  }

  bool eval_grad_f(Index, const Number* x, bool, Number* gradient) override {
    UtilityTerms idle{};
    if (!idleTerms(x, idle)) {
      return false;
    }
    double transferSlope = 0.0;
    for (TypeIndex i = 1; i <= types_; ++i) {
      TypeTerms t;
      if (!typeTerms(x, i, idle, t)) {
        return false;
      }
      if (p_.reform()) {
        // The reform's gradient is minus mass times the budget's slopes. c0 enters every type's
        // term, so its slope is summed over the types.
        const BudgetSlopes b = budgetSlopes(t, idle);
        gradient[c(i)] = -p_.mass(i) * b.c;
        gradient[z(i)] = -p_.mass(i) * b.z;
        transferSlope -= p_.mass(i) * b.transfer;
        continue;
      }
      const double slope = p_.welfareWeight(i) * p_.criterion().terms(t.expected).slope;
      gradient[c(i)] = -slope * t.p.share * t.u.dc;
      gradient[z(i)] = -slope * t.p.share * t.u.dz;
      // The transfer's welfare slope comes from (1 - p) u0', summed over the types.
      transferSlope -= slope * t.p.idleShare * idle.dc;
    }
    gradient[transfer()] = transferSlope;
    return true;
  }

  bool eval_g(Index, const Number* x, bool, Index, Number* g) override {
    UtilityTerms idle{};
    if (!idleTerms(x, idle)) {
      return false;
    }
    double revenue = 0.0;
    for (TypeIndex i = 1; i <= types_; ++i) {
      TypeTerms t;
      if (!typeTerms(x, i, idle, t)) {
        return false;
      }
      revenue += p_.mass(i) * budgetTerm(x, i, t);
      if (p_.reform()) {
        // Floor row: E_i - E_i^S, which must stay at zero or above.
        g[floorRow(i)] = t.expected - p_.levelFloors[i];
      }
    }
    g[0] = revenue;
    // rows_ fills in the incentive rows, and that step may itself fail.
    return rows_.values(x, g);
  }

  bool eval_jac_g(Index, const Number* x, bool, Index, Index, Index* rows, Index* columns,
                  Number* values) override {
    JacobianEntries entry(rows, columns, values);
    const bool withValues = entry.withValues();
    UtilityTerms idle{};
    // On the structure call idle and t stay default; entry then records positions only, in the
    // same order as the value calls.
    if (withValues && !idleTerms(x, idle)) {
      return false;
    }
    // The budget: d/dc_i = m (p' T u_c - p), d/dz_i = m (p' T u_z + p),
    // d/dc0 = sum m (-p' T u0' - (1 - p)).
    double transferSlope = 0.0;
    for (TypeIndex i = 1; i <= types_; ++i) {
      TypeTerms t;
      if (withValues && !typeTerms(x, i, idle, t)) {
        return false;
      }
      const double m = p_.mass(i);
      const BudgetSlopes b = budgetSlopes(t, idle);
      entry(0, c(i), m * b.c);
      entry(0, z(i), m * b.z);
      transferSlope += m * b.transfer;
    }
    // The transfer's budget entry is written once, after the loop, so its position is the same on
    // every call.
    entry(0, transfer(), transferSlope);
    if (p_.reform()) {
      // Each floor E_i >= E_i^S: dE = (p u_c, p u_z, (1 - p) u0').
      for (TypeIndex i = 1; i <= types_; ++i) {
        TypeTerms t;
        if (withValues && !typeTerms(x, i, idle, t)) {
          return false;
        }
        entry(floorRow(i), c(i), t.p.share * t.u.dc);
        entry(floorRow(i), z(i), t.p.share * t.u.dz);
        entry(floorRow(i), transfer(), t.p.idleShare * idle.dc);
      }
    }
    return rows_.jacobian(x, entry);
  }

  bool eval_h(Index, const Number* x, bool, Number objectiveFactor, Index, const Number* lambda,
              bool, Index, Index* rows, Index* columns, Number* values) override {
    if (values == nullptr) {
      hessianStructure(rows, columns);
      return true;
    }
    UtilityTerms idle{};
    if (!idleTerms(x, idle)) {
      return false;
    }
    // Indexed 1..N like the types; slot 0 is unused.
    std::vector<TypeBlock> blocks(static_cast<std::size_t>(types_) + 1);
    for (TypeIndex i = 1; i <= types_; ++i) {
      TypeTerms t;
      if (!typeTerms(x, i, idle, t)) {
        return false;
      }
      TypeBlock& b = blocks[static_cast<std::size_t>(i)];
      if (p_.reform()) {
        // The objective is the revenue given up; each floor brings E's curvature.
        addBudgetCurvature(b, -objectiveFactor * p_.mass(i), t, idle);
        addExpectedCurvature(b, lambda[floorRow(i)], t, idle);
      } else {
        addWelfareCurvature(b, objectiveFactor * p_.welfareWeight(i), t, idle);
      }
      // The budget row's curvature is added in both cases, scaled by lambda[0].
      addBudgetCurvature(b, lambda[0] * p_.mass(i), t, idle);
    }
    // The incentive rows' curvature, within each type's own block.
    HessianBlocks incentives(types_);
    // The incentive rows add curvature only to each type's (c, z) block, never to c0.
    if (!rows_.addCurvature(x, lambda, incentives)) {
      return false;
    }
    Index k = 0;
    double transferTransfer = 0.0;
    for (TypeIndex i = 1; i <= types_; ++i) {
      const TypeBlock& b = blocks[static_cast<std::size_t>(i)];
      // Values are written in hessianStructure's order: per type cc, zc, zz, oc, oz, then one
      // summed oo last (index 15 when N = 3).
      values[k++] = b.cc + incentives.levelLevel[static_cast<std::size_t>(i)];
      values[k++] = b.zc + incentives.incomeLevel[static_cast<std::size_t>(i)];
      values[k++] = b.zz + incentives.incomeIncome[static_cast<std::size_t>(i)];
      values[k++] = b.oc;
      values[k++] = b.oz;
      transferTransfer += b.oo;
    }
    values[k] = transferTransfer;
    return true;
  }

  void finalize_solution(Ipopt::SolverReturn, Index n, const Number* x, const Number* lower,
                         const Number* upper, Index m, const Number*, const Number* lambda, Number,
                         const Ipopt::IpoptData*, Ipopt::IpoptCalculatedQuantities*) override {
    solution_.multipliers =
        Multipliers{std::vector<double>(lambda, lambda + m), std::vector<double>(lower, lower + n),
                    std::vector<double>(upper, upper + n)};
    solution_.allocation = Allocation(types_);
    for (TypeIndex i = 1; i <= types_; ++i) {
      solution_.allocation.c[i] = x[c(i)];
      solution_.allocation.z[i] = x[z(i)];
    }
    solution_.transfer = x[transfer()];
    // Sign flipped from Ipopt's lambda, as in the first-best.
    solution_.budgetMultiplier = -lambda[0];
    if (p_.reform()) {
      // A floor's multiplier: the revenue one more unit of the type's
      // expected utility costs (Ipopt's lambda of an active lower bound on
      // a row is negative).
      solution_.floorMultipliers = perType(types_);
      for (TypeIndex i = 1; i <= types_; ++i) {
        solution_.floorMultipliers[i] = -lambda[floorRow(i)];
      }
    }
  }

 private:
  Index c(TypeIndex i) const { return i - 1; }
  Index z(TypeIndex i) const { return types_ + i - 1; }
  // With N = 3: c at 0..2, z at 3..5, transfer at 6.
  Index transfer() const { return 2 * types_; }
  // The reform's floors on expected utility, after the incentive rows.
  Index floorRow(TypeIndex i) const { return rows_.end() + (i - 1); }
  // m is the end of the incentive rows plus N floors in a reform.
  Index floorRowsEnd() const { return rows_.end() + (p_.reform() ? types_ : 0); }

  // Type i's part of the budget, p (z - c) - (1 - p) c0.
  double budgetTerm(const Number* x, TypeIndex i, const TypeTerms& t) const {
    // Equal to p T - c0, because (1 - p) c0 = c0 - p c0.
    return t.p.share * (x[z(i)] - x[c(i)]) - t.p.idleShare * x[transfer()];
  }
  // Its derivatives: (p' T u_c - p, p' T u_z + p, -p' T u0' - (1 - p)).
  struct BudgetSlopes {
    double c;
    double z;
    double transfer;
  };
  static BudgetSlopes budgetSlopes(const TypeTerms& t, const UtilityTerms& idle) {
    // p' T: how much the budget term changes when the share moves by p' per unit of gain.
    const double moved = t.p.slope * t.taxWithTransfer;
    return {moved * t.u.dc - t.p.share, moved * t.u.dz + t.p.share,
            -moved * idle.dc - t.p.idleShare};
  }

  // The transfer's index 2N exceeds every c or z index, so (transfer, c_i) and (transfer, z_i) lie
  // in the lower triangle.
  void hessianStructure(Index* rows, Index* columns) const {
    Index k = 0;
    for (TypeIndex i = 1; i <= types_; ++i) {
      rows[k] = c(i), columns[k++] = c(i);
      rows[k] = z(i), columns[k++] = c(i);
      rows[k] = z(i), columns[k++] = z(i);
      rows[k] = transfer(), columns[k++] = c(i);
      rows[k] = transfer(), columns[k++] = z(i);
    }
    rows[k] = transfer(), columns[k] = transfer();
  }

  // u(c0, 0) with its derivatives in c0: the same for every type.
  bool idleTerms(const Number* x, UtilityTerms& idle) const {
    // Uses the first type's skill, so at least one type must exist.
    return preferences_.utilityTerms(x[transfer()], 0.0, p_.n[1], idle);
  }
  bool own(const Number* x, TypeIndex i, UtilityTerms& u) const {
    return preferences_.utilityTerms(x[c(i)], x[z(i)], p_.n[i], u);
  }
  bool typeTerms(const Number* x, TypeIndex i, const UtilityTerms& idle, TypeTerms& t) const {
    if (!own(x, i, t.u)) {
      return false;
    }
    // Workers choose for themselves, so the threshold is the gain and the first-best's F (u - u0 -
    // k) term vanishes, leaving u0 plus the surplus.
    t.p = margin_.at(t.u.value - idle.value);
    t.expected = idle.value + t.p.surplus;
    t.taxWithTransfer = x[z(i)] - x[c(i)] + x[transfer()];
    return std::isfinite(t.expected);
  }

  // factor * d2(-W(E)): -factor (W'' e e' + W' d2E), e = dE = (p u_c, p u_z,
  // (1 - p) u0'), d2E = p' a a' + p (u's block) + (1 - p) u0'' at (c0, c0),
  // a = (u_c, u_z, -u0') the gradient of the gain.
  void addWelfareCurvature(TypeBlock& b, double factor, const TypeTerms& t,
                           const UtilityTerms& idle) const {
    const SmoothTerms w = p_.criterion().terms(t.expected);
    const double curvature = factor * w.curvature;
    const double ec = t.p.share * t.u.dc;
    const double ez = t.p.share * t.u.dz;
    const double eo = t.p.idleShare * idle.dc;
    b.cc -= curvature * ec * ec;
    b.zc -= curvature * ez * ec;
    b.zz -= curvature * ez * ez;
    b.oc -= curvature * eo * ec;
    b.oz -= curvature * eo * ez;
    b.oo -= curvature * eo * eo;
    // The d2E part of -factor (W'' e e' + W' d2E).
    addExpectedCurvature(b, -factor * w.slope, t, idle);
  }

  // factor * d2E: p' a a' + p (u's block) + (1 - p) u0'' at (c0, c0).
  static void addExpectedCurvature(TypeBlock& b, double factor, const TypeTerms& t,
                                   const UtilityTerms& idle) {
    const double ac = t.u.dc;
    const double az = t.u.dz;
    // The gain u - u0 falls as c0 rises, hence -u0'.
    const double ao = -idle.dc;
    const double pp = t.p.slope;
    b.cc += factor * (pp * ac * ac + t.p.share * t.u.dcc);
    b.zc += factor * (pp * az * ac + t.p.share * t.u.dcz);
    b.zz += factor * (pp * az * az + t.p.share * t.u.dzz);
    b.oc += factor * (pp * ao * ac);
    b.oz += factor * (pp * ao * az);
    b.oo += factor * (pp * ao * ao + t.p.idleShare * idle.dcc);
  }

  // factor * d2 b, b = p T - c0, T = z - c + c0:
  // p'' T a a' + p' T (d2 of the gain) + p' (a h' + h a'), h = (-1, 1, 1).
  static void addBudgetCurvature(TypeBlock& b, double factor, const TypeTerms& t,
                                 const UtilityTerms& idle) {
    const double ac = t.u.dc;
    const double az = t.u.dz;
    const double ao = -idle.dc;
    const double second = factor * t.p.curvature * t.taxWithTransfer;
    const double first = factor * t.p.slope * t.taxWithTransfer;
    const double cross = factor * t.p.slope;
    // The cross terms come from p' (a h' + h a') with h = (-1, 1, 1). For example, (c, c) gets 2
    // a_c h_c = -2 u_c.
    b.cc += second * ac * ac + first * t.u.dcc + cross * (-2.0 * ac);
    b.zc += second * az * ac + first * t.u.dcz + cross * (az * -1.0 + ac);
    b.zz += second * az * az + first * t.u.dzz + cross * (2.0 * az);
    b.oc += second * ao * ac + cross * (ao * -1.0 + ac);
    b.oz += second * ao * az + cross * (ao + az);
    // The second derivative of the gain in c0 is -u0'', hence -first.
    b.oo += second * ao * ao - first * idle.dcc + cross * (2.0 * ao);
  }

  const ScheduleProblem& p_;
  const Preferences& preferences_;
  const ParticipationMargin& margin_;
  const Allocation& start_;
  double startTransfer_;
  const Multipliers& startMultipliers_;
  NonlinearSolution& solution_;
  int types_;
  NeighbourIncentiveRows rows_;
};

}  // namespace

Ipopt::SmartPtr<Ipopt::TNLP> participationNlp(const ScheduleProblem& problem,
                                              const Allocation& start, double startTransfer,
                                              const Multipliers& startMultipliers,
                                              const BeyondReach& beyond,
                                              NonlinearSolution& solution) {
  return new ParticipationNlp(problem, start, startTransfer, startMultipliers, beyond, solution);
}

}  // namespace optimal_tax
