// The convex relaxation in utility levels and incomes (the problem of
// solver/utility_space_nlp.hpp) as the project's own interior-point method
// sees it: minimise f(v) subject to rows c_k(v) >= 0.
//
// Variables v, interleaved type by type so that every row but one couples
// only neighbouring types: v = (x_1, z_1, x_2, z_2, ..., x_N, z_N), and for
// maximin's first-best the epigraph's t last. Rows, in this order (the
// first two kinds only in the second best: the first-best has the bounds
// and the budget alone, and its Newton matrix is block diagonal but for the
// border):
//
//     x_i - x_{i-1} + gap(z_{i-1})      i = 2..N   (type i envies no one below)
//     z_{i+1} - z_i                     i = 1..N-1 (income rising)
//     z_i,  max_hours n_i - z_i         i = 1..N   (the income bounds)
//     x_i - t  (maximin's first-best),  x_i - floor_i (the reform)     i = 1..N
//     a_b (sum_i m_i (z_i - C_i(x_i, z_i)) - R)   (the budget; not in the reform)
//
// and f = -a_f sum_i w_i W(U(x_i)), -a_f t for maximin's first-best,
// a_f sum_i m_i (C_i - z_i) for the reform. In maximin's second best the
// least level is the lowest type's: gap(z) <= 0 (income costs a higher
// skill less), so each downward row keeps x_i >= x_{i-1}, and f = -a_f x_1
// with neither t nor its N rows. The factors a_f and a_b bring the largest
// entry of each gradient at the start to one, so that the method's
// tolerances mean the same at any number of types and any weights; in
// maximin's second best a_f is then multiplied by the population's mass.
//
// With multipliers y >= 0 and D = diag(y_k / s_k) (s the rows' slacks), the
// Newton system keeps the incentive and rising rows as rows (their diagonal
// -s / y) beside Hess(f - y^T c) plus J^T D J of the rows that touch one
// variable: quasi-definite, and with each type's level, income and the two
// rows' multipliers side by side, half-bandwidth 2. The budget row is dense,
// and the epigraph couples t with every level, so both become the border of
// a bordered band system (solver/bordered_band_system.hpp): t as a border
// variable, the budget as an auxiliary unknown w = D_b (grad c_b)^T dv + h_b
// (the budget row's multiplier step is -w), whose corner is -1 / D_b.
#pragma once

#include <vector>

#include "model/preferences.hpp"
#include "optimum/schedule_problem.hpp"
#include "solver/bordered_band_system.hpp"

namespace optimal_tax {

// The non-zero entries of one sparse row's gradient.
struct SparseRow {
  int count = 0;
  int column[3] = {0, 0, 0};
  double value[3] = {0.0, 0.0, 0.0};
};

class RelaxationFunctions {
 public:
  explicit RelaxationFunctions(const ScheduleProblem& problem);

  int typeCount() const { return types_; }
  int variableCount() const { return 2 * types_ + (epigraph_ ? 1 : 0); }
  int rowCount() const;
  // The budget's row, or -1 in the reform.
  int budgetRow() const { return hasBudget_ ? rowCount() - 1 : -1; }
  // Whether a row is an income bound: linear, with its slack kept equal to
  // its value, so that every iterate keeps the incomes inside their bounds.
  bool boundRow(int row) const { return row >= lowerFirst() && row < levelRowFirst(); }
  // The bordered system's shape, half-bandwidth 2, the border t (maximin)
  // then the budget. With incentive rows each type has four unknowns, in
  // this order: its level, its income, and the (negated) multiplier steps
  // of the downward row of the type above and of its own rising row. Those
  // rows, whose weights y / s grow without bound where they bind, stay rows
  // of the system (their diagonal -s / y) instead of adding y / s times the
  // outer product of their gradients: the reduced form loses its digits to
  // cancellation at a million types. The bounds and level rows, which touch
  // one variable each, are reduced. The first-best has two unknowns a type.
  BorderedBandSystem newtonSystem() const;
  // Where a variable (not t) and an unreduced row sit in the band.
  int slot(int variable) const;
  int rowSlot(int row) const;
  // Whether a row is one of the system's own (downward or rising).
  bool unreducedRow(int row) const { return row < lowerFirst(); }
  int epigraphBorder() const { return epigraph_ ? 0 : -1; }
  int budgetBorder() const { return hasBudget_ ? (epigraph_ ? 1 : 0) : -1; }

  // The start: levels and incomes of the allocation, incomes moved inside
  // their bounds by push times the bound's width at least.
  std::vector<double> startingPoint(const Allocation& start, double push) const;
  // Takes the values and derivatives at v; false where v is outside the
  // functions' domain (the method then shortens its step).
  bool evaluate(const std::vector<double>& v);
  // Fixes a_f and a_b from the gradients at the point last evaluated.
  void scaleAtStart();

  double objective() const;
  void objectiveGradient(std::vector<double>& gradient) const;
  void rowValues(std::vector<double>& values) const;
  // The budget's terms summed in absolute value: the row's rounding scale.
  double budgetMagnitude() const;
  // J dv for every row, and J^T y.
  void multiplyJacobian(const std::vector<double>& dv, std::vector<double>& out) const;
  void multiplyJacobianTransposed(const std::vector<double>& y, std::vector<double>& out) const;
  // The Newton matrix at multipliers y and row weights D = y / s, with
  // delta added to the variables' diagonal and -dualDelta to the rows'.
  void assemble(const std::vector<double>& y, const std::vector<double>& weights, double delta,
                double dualDelta, BorderedBandSystem& system) const;

  // The answer at the point last evaluated: bundles, and the multipliers of
  // the original problem (the budget's, and each floor's per unit of level).
  Allocation allocation(const std::vector<double>& v) const;
  double budgetMultiplier(const std::vector<double>& y) const;
  double levelRowMultiplier(const std::vector<double>& y, TypeIndex i) const;

 private:
  int unknownsPerType() const { return incentiveRows_ ? 4 : 2; }
  double totalMass() const;
  int x(TypeIndex i) const { return 2 * (i - 1); }
  int z(TypeIndex i) const { return 2 * (i - 1) + 1; }
  int t() const { return 2 * types_; }
  // The rows' ranges: the incentive and rising rows only where the problem
  // has them (not in the first-best).
  int neighbourRows() const { return incentiveRows_ ? types_ - 1 : 0; }
  int risingFirst() const { return neighbourRows(); }
  int lowerFirst() const { return 2 * neighbourRows(); }
  int upperFirst() const { return lowerFirst() + types_; }
  int levelRowFirst() const { return upperFirst() + types_; }
  SparseRow sparseRow(int row) const;
  // factor times C_i's Hessian in (x_i, z_i): the reform's objective and
  // the budget's curvature alike.
  void addConsumptionCurvature(TypeIndex i, double factor, SymmetricBandMatrix& band) const;
  void addObjectiveHessian(BorderedBandSystem& system) const;
  void addBudget(const std::vector<double>& y, const std::vector<double>& weights,
                 BorderedBandSystem& system) const;

  const ScheduleProblem& p_;
  const Preferences& preferences_;
  int types_;
  bool leastUtility_;
  bool incentiveRows_;
  bool epigraph_;  // maximin's least level held by t (the first-best)
  bool reform_;
  bool hasBudget_;
  bool hasLevelRows_;
  double objectiveFactor_ = 1.0;
  double budgetFactor_ = 1.0;
  // At the point last evaluated, by type (1..N): C_i and its derivatives,
  // W(U(x_i)) and its derivatives in x_i, and gap(z_{i-1}) of type i's
  // downward row (2..N).
  std::vector<double> point_;
  std::vector<ConsumptionTerms> consumption_;
  std::vector<SmoothTerms> welfare_;
  std::vector<MimicGap> gap_;
};

}  // namespace optimal_tax
