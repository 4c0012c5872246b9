/*
 * Evaluates the convex relaxation in levels and incomes at a point and builds the Newton matrix
 * for that point. Each iterate goes first through evaluate, which stores point_ and each type's
 * consumption terms, welfare terms and mimic gap. scaleAtStart, the objective, the row values, the
 * Jacobian products and assemble then read only those cached values, so evaluate must come first
 * at every new point. Rows run downward, rising, lower bounds, upper bounds, level rows, and the
 * budget last. sparseRow serves every row but the budget, and the scaling factors are divided back
 * out in the multiplier accessors.
 */
#include "solver/relaxation_functions.hpp"

#include <algorithm>
#include <cmath>

namespace optimal_tax {

// The three caches hold N + 1 entries so that types index them from 1, leaving entry 0 unused.
// epigraph_ holds only for maximin without incentive rows, and level rows exist with the epigraph
// or in the reform.
RelaxationFunctions::RelaxationFunctions(const ScheduleProblem& problem)
    : p_(problem),
      preferences_(problem.preferences()),
      types_(problem.typeCount()),
      leastUtility_(problem.leastUtility()),
      incentiveRows_(problem.incentiveCompatible),
      epigraph_(problem.leastUtility() && !problem.incentiveCompatible),
      reform_(problem.reform()),
      hasBudget_(!problem.reform()),
      hasLevelRows_(epigraph_ || problem.reform()),
      consumption_(static_cast<std::size_t>(types_) + 1),
      welfare_(static_cast<std::size_t>(types_) + 1),
      gap_(static_cast<std::size_t>(types_) + 1) {}

int RelaxationFunctions::rowCount() const {
  // Worked count: with incentive rows, N = 3 and no level rows, the downward rows are 0-1, the
  // rising rows 2-3, the lower bounds 4-6, the upper bounds 7-9, and the budget is row 10, giving
  // 11 rows.
  return levelRowFirst() + (hasLevelRows_ ? types_ : 0) + (hasBudget_ ? 1 : 0);
}

BorderedBandSystem RelaxationFunctions::newtonSystem() const {
  // The band has four unknowns a type with incentive rows and two without. The border holds t
  // first when there is an epigraph, then the budget.
  return BorderedBandSystem(unknownsPerType() * types_, 2,
                            (epigraph_ ? 1 : 0) + (hasBudget_ ? 1 : 0));
}

int RelaxationFunctions::slot(int variable) const {
  // Puts type k's level and income in the first two of its four band slots: x(3) = 4 goes to 8 and
  // z(3) = 5 goes to 4*2 + 1 = 9. Without incentive rows the variables are already contiguous.
  return incentiveRows_ ? 4 * (variable / 2) + variable % 2 : variable;
}

// The downward row of type i sits at 4(i-2)+2, and its columns x_{i-1}, z_{i-1} and x_i sit at
// 4(i-2), 4(i-2)+1 and 4(i-2)+4: every distance is at most 2, which is what keeps the
// half-bandwidth at 2.
int RelaxationFunctions::rowSlot(int row) const {
  // Type i's downward row (row i - 2) sits with type i - 1; type i's rising
  // row with type i.
  return row < risingFirst() ? 4 * row + 2 : 4 * (row - risingFirst()) + 3;
}

std::vector<double> RelaxationFunctions::startingPoint(const Allocation& start, double push) const {
  std::vector<double> v(static_cast<std::size_t>(variableCount()), 0.0);
  double least = 0.0;
  for (TypeIndex i = 1; i <= types_; ++i) {
    const double most = preferences_.maxHours * p_.n[i];
    const double room = push * std::max(1.0, most);
    // The income is clamped to [room, most - room], and this collapses to the midpoint when room
    // exceeds half the width. With most = 10 and push = 0.01 the range is [0.1, 9.9]; with push =
    // 0.6 it is 5 exactly.
    const double income =
        std::clamp(start.z[i], std::min(room, 0.5 * most), std::max(most - room, 0.5 * most));
    const double c = std::max(start.c[i], preferences_.minConsumption);
    // Consumption is first raised to minConsumption, and hours are income / n_i.
    double level = preferences_.levelOf(c, income / p_.n[i]);
    if (reform_) {
      // Strictly above the floor, like the incomes inside their bounds.
      level = std::max(level, p_.levelFloors[i] + push * (1.0 + std::fabs(p_.levelFloors[i])));
    }
    v[x(i)] = level;
    v[z(i)] = income;
    least = i == 1 ? level : std::min(least, level);
  }
  if (epigraph_) {
    // t starts 1% of (1 + |least|) below the least level, so every level row x_i - t begins
    // strictly positive.
    v[t()] = least - 1e-2 * (1.0 + std::fabs(least));
  }
  return v;
}

bool RelaxationFunctions::evaluate(const std::vector<double>& v) {
  // point_ is replaced before any check, so after a false return the cache mixes this point with
  // the previous one and must not be read.
  point_ = v;
  for (TypeIndex i = 1; i <= types_; ++i) {
    ConsumptionTerms& c = consumption_[i];
    if (!preferences_.consumptionAtLevel(v[x(i)], v[z(i)], p_.n[i], c) ||
        !std::isfinite(c.value + c.dx + c.dz + c.dxx + c.dxz + c.dzz)) {
      return false;
    }
    // Only the weighted-welfare objective needs welfare_; maximin and the reform leave it
    // untouched.
    if (!leastUtility_ && !reform_) {
      const SmoothTerms level = preferences_.utilityOfLevel(v[x(i)]);
      const SmoothTerms w = p_.criterion().terms(level.value);
      // Chain rule for W(U(x)): the slope is W' U', and the curvature is W'' U'^2 + W' U''.
      welfare_[i] =
          SmoothTerms{w.value, w.slope * level.slope,
                      w.curvature * level.slope * level.slope + w.slope * level.curvature};
      if (!std::isfinite(welfare_[i].value + welfare_[i].slope + welfare_[i].curvature)) {
        return false;
      }
    }
    if (i >= 2 && incentiveRows_) {
      MimicGap& gap = gap_[i];
      if (!preferences_.mimicGap(v[z(i - 1)], p_.n[i - 1], p_.n[i], gap) ||
          !std::isfinite(gap.value + gap.dz + gap.dzz)) {
        return false;
      }
    }
  }
  return true;
}

double RelaxationFunctions::totalMass() const {
  double mass = 0.0;
  for (TypeIndex i = 1; i <= types_; ++i) {
    mass += p_.mass(i);
  }
  return mass;
}

void RelaxationFunctions::scaleAtStart() {
  // Both factors are reset first, so that the largest entry is measured on the unscaled gradient.
  objectiveFactor_ = 1.0;
  budgetFactor_ = 1.0;
  std::vector<double> gradient;
  objectiveGradient(gradient);
  double largest = 0.0;
  for (double g : gradient) {
    largest = std::max(largest, std::fabs(g));
  }
  // A zero or non-finite gradient leaves the factor at 1.
  if (largest > 0.0 && std::isfinite(largest)) {
    objectiveFactor_ = 1.0 / largest;
  }
  // The lowest type's level stands for the whole population's least one:
  // counted once for every unit of mass, as a sum of utilities counts each
  // type, the budget's multiplier and the incentive rows' come out on the
  // scale they have for a sum (a single unit would make them 1/N of it, the
  // Lagrangian nearly flat in the levels, and the steps far too long).
  if (leastUtility_ && !epigraph_) {
    objectiveFactor_ *= totalMass();
  }
  double budgetLargest = 0.0;
  for (TypeIndex i = 1; hasBudget_ && i <= types_; ++i) {
    const ConsumptionTerms& c = consumption_[i];
    // These are the budget row's unscaled gradient entries in absolute value: m_i C_x for x_i and
    // m_i (1 - C_z) for z_i.
    budgetLargest = std::max(
        {budgetLargest, std::fabs(p_.mass(i) * c.dx), std::fabs(p_.mass(i) * (1.0 - c.dz))});
  }
  if (budgetLargest > 0.0 && std::isfinite(budgetLargest)) {
    budgetFactor_ = 1.0 / budgetLargest;
  }
}

double RelaxationFunctions::objective() const {
  if (leastUtility_) {
    return -objectiveFactor_ * point_[epigraph_ ? t() : x(1)];
  }
  double value = 0.0;
  for (TypeIndex i = 1; i <= types_; ++i) {
    // The reform minimises the net cost m_i (C_i - z_i), while welfare is negated because the
    // method minimises.
    value += reform_ ? p_.mass(i) * (consumption_[i].value - point_[z(i)])
                     : -p_.welfareWeight(i) * welfare_[i].value;
  }
  return objectiveFactor_ * value;
}

void RelaxationFunctions::objectiveGradient(std::vector<double>& gradient) const {
  gradient.assign(static_cast<std::size_t>(variableCount()), 0.0);
  if (leastUtility_) {
    gradient[epigraph_ ? t() : x(1)] = -objectiveFactor_;
    return;
  }
  for (TypeIndex i = 1; i <= types_; ++i) {
    if (reform_) {
      gradient[x(i)] = objectiveFactor_ * p_.mass(i) * consumption_[i].dx;
      gradient[z(i)] = objectiveFactor_ * p_.mass(i) * (consumption_[i].dz - 1.0);
    } else {
      gradient[x(i)] = -objectiveFactor_ * p_.welfareWeight(i) * welfare_[i].slope;
    }
  }
}

SparseRow RelaxationFunctions::sparseRow(int row) const {
  SparseRow r;
  auto entry = [&r](int column, double value) {
    r.column[r.count] = column;
    r.value[r.count] = value;
    ++r.count;
  };
  if (row < risingFirst()) {  // downward, type i = row + 2
    const TypeIndex i = row + 2;
    entry(x(i - 1), -1.0);
    // The only nonlinear entry is the gap's slope in z_{i-1}; the levels enter linearly.
    entry(z(i - 1), gap_[i].dz);
    entry(x(i), 1.0);
  } else if (row < lowerFirst()) {  // rising, from type i
    const TypeIndex i = row - risingFirst() + 1;
    entry(z(i), -1.0);
    entry(z(i + 1), 1.0);
  } else if (row < upperFirst()) {
    entry(z(row - lowerFirst() + 1), 1.0);
  } else if (row < levelRowFirst()) {
    entry(z(row - upperFirst() + 1), -1.0);
  } else {  // a level row
    entry(x(row - levelRowFirst() + 1), 1.0);
    if (epigraph_) {
      entry(t(), -1.0);
    }
  }
  return r;
}

void RelaxationFunctions::rowValues(std::vector<double>& values) const {
  values.assign(static_cast<std::size_t>(rowCount()), 0.0);
  const int n = types_;
  const std::vector<double>& v = point_;
  for (TypeIndex i = 2; i <= n && incentiveRows_; ++i) {
    // The downward row of type i is stored at index i - 2, matching sparseRow.
    values[i - 2] = v[x(i)] - v[x(i - 1)] + gap_[i].value;
  }
  for (TypeIndex i = 1; i < n && incentiveRows_; ++i) {
    values[risingFirst() + i - 1] = v[z(i + 1)] - v[z(i)];
  }
  for (TypeIndex i = 1; i <= n; ++i) {
    values[lowerFirst() + i - 1] = v[z(i)];
    values[upperFirst() + i - 1] = preferences_.maxHours * p_.n[i] - v[z(i)];
    if (hasLevelRows_) {
      values[levelRowFirst() + i - 1] = v[x(i)] - (epigraph_ ? v[t()] : p_.levelFloors[i]);
    }
  }
  if (hasBudget_) {
    double revenue = 0.0;
    for (TypeIndex i = 1; i <= n; ++i) {
      revenue += p_.mass(i) * (v[z(i)] - consumption_[i].value);
    }
    // Scaled by a_b, like its gradient, so that its residual is measured on the same scale.
    values[budgetRow()] = budgetFactor_ * (revenue - p_.flatTaxRevenue);
  }
}

double RelaxationFunctions::budgetMagnitude() const {
  double sum = std::fabs(p_.flatTaxRevenue);
  for (TypeIndex i = 1; i <= types_; ++i) {
    sum += p_.mass(i) * (std::fabs(point_[z(i)]) + std::fabs(consumption_[i].value));
  }
  // The same a_b as the row, so the magnitude compares directly with values[budgetRow()].
  return budgetFactor_ * sum;
}

void RelaxationFunctions::multiplyJacobian(const std::vector<double>& dv,
                                           std::vector<double>& out) const {
  out.assign(static_cast<std::size_t>(rowCount()), 0.0);
  // The budget is the last row and is dense, so it is computed apart from the sparse rows.
  const int sparseRows = rowCount() - (hasBudget_ ? 1 : 0);
  for (int row = 0; row < sparseRows; ++row) {
    const SparseRow r = sparseRow(row);
    double sum = 0.0;
    for (int e = 0; e < r.count; ++e) {
      sum += r.value[e] * dv[r.column[e]];
    }
    out[row] = sum;
  }
  if (hasBudget_) {
    double sum = 0.0;
    for (TypeIndex i = 1; i <= types_; ++i) {
      const ConsumptionTerms& c = consumption_[i];
      // The derivative of m_i (z_i - C_i): 1 - C_z in z_i and -C_x in x_i.
      sum += p_.mass(i) * ((1.0 - c.dz) * dv[z(i)] - c.dx * dv[x(i)]);
    }
    out[budgetRow()] = budgetFactor_ * sum;
  }
}

void RelaxationFunctions::multiplyJacobianTransposed(const std::vector<double>& y,
                                                     std::vector<double>& out) const {
  out.assign(static_cast<std::size_t>(variableCount()), 0.0);
  const int sparseRows = rowCount() - (hasBudget_ ? 1 : 0);
  for (int row = 0; row < sparseRows; ++row) {
    const SparseRow r = sparseRow(row);
    for (int e = 0; e < r.count; ++e) {
      // Accumulates, because a variable such as z_i appears in several rows.
      out[r.column[e]] += r.value[e] * y[row];
    }
  }
  if (hasBudget_) {
    const double yb = budgetFactor_ * y[budgetRow()];
    for (TypeIndex i = 1; i <= types_; ++i) {
      const ConsumptionTerms& c = consumption_[i];
      out[x(i)] -= yb * p_.mass(i) * c.dx;
      out[z(i)] += yb * p_.mass(i) * (1.0 - c.dz);
    }
  }
}

// Only the lower triangle (z, x) is added; the band is symmetric.
void RelaxationFunctions::addConsumptionCurvature(TypeIndex i, double factor,
                                                  SymmetricBandMatrix& band) const {
  const ConsumptionTerms& c = consumption_[i];
  band.add(slot(x(i)), slot(x(i)), factor * c.dxx);
  band.add(slot(z(i)), slot(x(i)), factor * c.dxz);
  band.add(slot(z(i)), slot(z(i)), factor * c.dzz);
}

void RelaxationFunctions::addObjectiveHessian(BorderedBandSystem& system) const {
  SymmetricBandMatrix& band = system.band();
  for (TypeIndex i = 1; i <= types_ && !leastUtility_; ++i) {
    if (reform_) {
      addConsumptionCurvature(i, objectiveFactor_ * p_.mass(i), band);
    } else {
      band.add(slot(x(i)), slot(x(i)),
               -objectiveFactor_ * p_.welfareWeight(i) * welfare_[i].curvature);
    }
  }
}

void RelaxationFunctions::addBudget(const std::vector<double>& y,
                                    const std::vector<double>& weights,
                                    BorderedBandSystem& system) const {
  SymmetricBandMatrix& band = system.band();
  // Because c_b carries -a_b m_i C_i, -y_b Hess c_b equals a_b y_b m_i Hess C_i, which is what the
  // factor passed below gives.
  const double yb = budgetFactor_ * y[budgetRow()];
  std::vector<double>& column = system.border(budgetBorder());
  for (TypeIndex i = 1; i <= types_; ++i) {
    const ConsumptionTerms& c = consumption_[i];
    addConsumptionCurvature(i, yb * p_.mass(i), band);
    // The border column is the budget row's gradient placed at band slots. The row-multiplier
    // slots keep the zero left by setZero.
    column[slot(x(i))] = -budgetFactor_ * p_.mass(i) * c.dx;
    column[slot(z(i))] = budgetFactor_ * p_.mass(i) * (1.0 - c.dz);
  }
  system.corner(budgetBorder(), budgetBorder()) = -1.0 / weights[budgetRow()];
}

void RelaxationFunctions::assemble(const std::vector<double>& y, const std::vector<double>& weights,
                                   double delta, double dualDelta,
                                   BorderedBandSystem& system) const {
  // Must come first, since every later step adds into the matrix.
  system.setZero();
  SymmetricBandMatrix& band = system.band();
  addObjectiveHessian(system);
  // The rows' curvature, -y_k Hess c_k: the downward rows' gap (concave)
  // and the budget's -C (concave): both add a positive semidefinite part.
  for (TypeIndex i = 2; i <= types_ && incentiveRows_; ++i) {
    // The gap depends on z_{i-1} alone, so its curvature falls only on that diagonal entry. With y
    // >= 0 and a concave gap, the term is nonnegative.
    band.add(slot(z(i - 1)), slot(z(i - 1)), -y[i - 2] * gap_[i].dzz);
  }
  if (hasBudget_) {
    addBudget(y, weights, system);
  }
  // The downward and rising rows as rows: their gradients beside their
  // diagonal -s / y. The last type has neither; its two slots are -1.
  for (int row = 0; row < lowerFirst(); ++row) {
    const SparseRow r = sparseRow(row);
    for (int e = 0; e < r.count; ++e) {
      band.add(rowSlot(row), slot(r.column[e]), r.value[e]);
    }
    // The diagonal -s / y is written as -1 / weight, less dualDelta, which keeps it away from
    // zero.
    band.add(rowSlot(row), rowSlot(row), -1.0 / weights[row] - dualDelta);
  }
  if (incentiveRows_) {
    // No row occupies the last type's two row slots. Without these -1 entries they would have an
    // all-zero row and column.
    band.add(4 * (types_ - 1) + 2, 4 * (types_ - 1) + 2, -1.0);
    band.add(4 * (types_ - 1) + 3, 4 * (types_ - 1) + 3, -1.0);
  }
  // J^T D J of the rows that touch one variable (the bounds, the level
  // rows); t's entries go to the border.
  const int reducedEnd = rowCount() - (hasBudget_ ? 1 : 0);
  for (int row = lowerFirst(); row < reducedEnd; ++row) {
    const SparseRow r = sparseRow(row);
    const double weight = weights[row];
    for (int a = 0; a < r.count; ++a) {
      // Taking b <= a adds each pair once. For a level row x_i - t, weight times (1)(-1) goes to
      // the border at x_i's slot, and weight times (-1)^2 goes to the corner.
      for (int b = 0; b <= a; ++b) {
        const double value = weight * r.value[a] * r.value[b];
        const int ca = r.column[a];
        const int cb = r.column[b];
        if (ca == t() && cb == t()) {
          system.corner(epigraphBorder(), epigraphBorder()) += value;
        } else if (ca == t() || cb == t()) {
          system.border(epigraphBorder())[slot(ca == t() ? cb : ca)] += value;
        } else {
          band.add(slot(ca), slot(cb), value);
        }
      }
    }
  }
  for (int j = 0; j < 2 * types_; ++j) {
    // delta reaches only the 2N levels and incomes, and neither t nor the row unknowns.
    band.lower(slot(j), slot(j)) += delta;
  }
}

Allocation RelaxationFunctions::allocation(const std::vector<double>& v) const {
  Allocation answer(types_);
  for (TypeIndex i = 1; i <= types_; ++i) {
    // Consumption comes from the cache, so v must be the point last evaluated.
    answer.c[i] = consumption_[i].value;
    answer.z[i] = v[z(i)];
  }
  return answer;
}

double RelaxationFunctions::budgetMultiplier(const std::vector<double>& y) const {
  // This undoes both scalings: the row was multiplied by a_b and the objective by a_f. For
  // example, y_b = 2, a_b = 0.1 and a_f = 0.5 give 0.4.
  return hasBudget_ ? y[budgetRow()] * budgetFactor_ / objectiveFactor_ : 0.0;
}

double RelaxationFunctions::levelRowMultiplier(const std::vector<double>& y, TypeIndex i) const {
  // The level rows carry no factor of their own, so only a_f is divided out.
  return hasLevelRows_ ? y[levelRowFirst() + i - 1] / objectiveFactor_ : 0.0;
}

}  // namespace optimal_tax
