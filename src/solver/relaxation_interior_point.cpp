#include "solver/relaxation_interior_point.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "solver/relaxation_functions.hpp"

namespace optimal_tax {

namespace {

using Vector = std::vector<double>;

struct Step {
  Vector v;  // variables
  Vector s;  // slacks
  Vector y;  // multipliers
};

double largestMagnitude(const Vector& values) {
  double largest = 0.0;
  for (double value : values) {
    largest = std::max(largest, std::fabs(value));
  }
  return largest;
}

// The longest step in [0, 1] that keeps value + alpha step >= (1 - fraction) value.
double stepToBoundary(const Vector& value, const Vector& step, double fraction) {
  double alpha = 1.0;
  for (std::size_t k = 0; k < value.size(); ++k) {
    if (step[k] < 0.0) {
      alpha = std::min(alpha, -fraction * value[k] / step[k]);
    }
  }
  return alpha;
}

class InteriorPoint {
 public:
  // startSlack: the slack of each row the start meets or breaks.
  InteriorPoint(const ScheduleProblem& problem, const InteriorPointOptions& options,
                double startSlack)
      : problem_(problem),
        options_(options),
        startSlack_(startSlack),
        f_(problem),
        system_(f_.newtonSystem()),
        rows_(f_.rowCount()) {}

  NonlinearSolution run(const Allocation& start) {
    NonlinearSolution solution;
    if (options_.check() || problem_.typeCount() < 1) {
      solution.status = SolverStatus::SetupFailed;
      return solution;
    }
    if (!begin(start)) {
      solution.status = SolverStatus::InvalidNumber;
      return solution;
    }
    solution.status = iterate(solution.iterations);
    if (solution.converged()) {
      answer(solution);
    }
    return solution;
  }

 private:
  bool begin(const Allocation& start) {
    v_ = f_.startingPoint(start, options_.boundPush);
    if (!f_.evaluate(v_)) {
      return false;
    }
    f_.scaleAtStart();
    Vector values;
    f_.rowValues(values);
    s_.assign(static_cast<std::size_t>(rows_), 0.0);
    y_.assign(static_cast<std::size_t>(rows_), 0.0);
    for (int k = 0; k < rows_; ++k) {
      s_[k] = f_.boundRow(k) ? values[k] : std::max(values[k], startSlack_);
      // A bound the start lies on (its income pushed off it by a hair)
      // would otherwise start with a huge multiplier.
      y_[k] = f_.boundRow(k) ? std::min(1.0, options_.startBarrier / s_[k])
                             : options_.startBarrier / s_[k];
    }
    return true;
  }

  SolverStatus iterate(int& iterations) {
    double best = INFINITY;
    int sinceBest = 0;
    for (iterations = 0;; ++iterations) {
      takeResiduals();
      const double error = optimalityError();
      if (!std::isfinite(error)) {
        return SolverStatus::InvalidNumber;
      }
      if (error <= options_.tolerance) {
        return SolverStatus::Solved;
      }
      if (iterations >= options_.maxIterations) {
        return SolverStatus::IterationLimit;
      }
      if (error < 0.5 * best) {
        best = error;
        sinceBest = 0;
      } else if (++sinceBest >= options_.acceptableIterations &&
                 best <= options_.acceptableTolerance) {
        // Close to its optimum and no longer gaining: a problem flat along
        // its optimal face (an economy with no income effect) ends here.
        return SolverStatus::SolvedToAcceptableLevel;
      } else if (sinceBest >= options_.stallIterations) {
        return SolverStatus::SearchDirectionTooSmall;
      }
      const SolverStatus stepped = takeStep(error);
      if (stepped != SolverStatus::Solved) {
        // Where the last steps drive the weights of the active rows beyond
        // what the Newton matrix can hold, a point already within the
        // acceptable tolerance is the answer.
        return error <= options_.acceptableTolerance ? SolverStatus::SolvedToAcceptableLevel
                                                     : stepped;
      }
    }
  }

  // Stationarity r_d = grad f - J^T y and the rows' residuals c - s.
  void takeResiduals() {
    f_.objectiveGradient(dual_);
    Vector jty;
    f_.multiplyJacobianTransposed(y_, jty);
    for (std::size_t j = 0; j < dual_.size(); ++j) {
      dual_[j] -= jty[j];
    }
    f_.rowValues(values_);
    primal_.assign(static_cast<std::size_t>(rows_), 0.0);
    for (int k = 0; k < rows_; ++k) {
      primal_[k] = values_[k] - s_[k];
    }
  }

  // The largest of stationarity, the rows' residuals and the sum of the
  // products s y (the gap between the objective and its dual bound), each
  // measured in the units the scaled problem gives it. The budget adds up a
  // term a type, each rounded to a few units in its last place: its
  // residual is measured against 1e-4 of the terms' magnitude, so that at a
  // million types (a magnitude near a million, and a rounding near 1e-9) the
  // tolerance asks for the budget to a part in 1e14 of its terms, not for
  // less than its own rounding.
  double optimalityError() const {
    double multiplierSum = 0.0;
    for (double y : y_) {
      multiplierSum += y;
    }
    const double dualScale = std::max(100.0, multiplierSum / std::max(rows_, 1)) / 100.0;
    double primal = 0.0;
    double complementarity = 0.0;
    for (int k = 0; k < rows_; ++k) {
      const double scale =
          k == f_.budgetRow() ? 1.0 + 1e-4 * f_.budgetMagnitude() : 1.0 + std::fabs(s_[k]);
      primal = std::max(primal, std::fabs(primal_[k]) / scale);
      complementarity = std::max(complementarity, s_[k] * y_[k]);
    }
    return std::max({largestMagnitude(dual_) / dualScale, primal, complementarity / dualScale});
  }

  // Factorises the Newton matrix with at least the proximal weight given,
  // raising it where the band cannot be factorised.
  bool factorise(double proximal) {
    weights_.assign(static_cast<std::size_t>(rows_), 0.0);
    for (int k = 0; k < rows_; ++k) {
      weights_[k] = y_[k] / s_[k];
    }
    delta_ = proximal;
    for (int attempt = 0; attempt < 6; ++attempt) {
      f_.assemble(y_, weights_, delta_, options_.dualRegularisation, system_);
      if (system_.factorise()) {
        return true;
      }
      delta_ *= 100.0;
    }
    return false;
  }

  // Solves the bordered system for (u, q) in place, refining the rounding
  // of the solve. The regularisation stays: it is a proximal term, which
  // damps a step along a direction the problem is flat in and leaves the
  // point the method converges to as it is.
  void solveRefined(Vector& u, Vector& q) const {
    Vector& r = work_.right;
    Vector& b = work_.borderRight;
    Vector& ru = work_.residual;
    Vector& rq = work_.borderResidual;
    r = u;
    b = q;
    system_.solve(u, q);
    for (int round = 0; round < 2; ++round) {
      system_.multiply(u, q, ru, rq);
      // Measured against the terms of the product: the active rows'
      // weights make some of them far larger than the right-hand side.
      double residual = 0.0;
      const double scale = std::max({1.0, largestMagnitude(r), largestMagnitude(b),
                                     largestMagnitude(ru), largestMagnitude(rq)});
      for (std::size_t j = 0; j < ru.size(); ++j) {
        ru[j] = r[j] - ru[j];
        residual = std::max(residual, std::fabs(ru[j]));
      }
      for (std::size_t a = 0; a < rq.size(); ++a) {
        rq[a] = b[a] - rq[a];
        residual = std::max(residual, std::fabs(rq[a]));
      }
      if (residual <= 1e-14 * scale) {
        return;
      }
      system_.solve(ru, rq);
      for (std::size_t j = 0; j < u.size(); ++j) {
        u[j] += ru[j];
      }
      for (std::size_t a = 0; a < q.size(); ++a) {
        q[a] += rq[a];
      }
    }
  }

  // The Newton step for the complementarity residual r (s y less its target).
  // A reduced row k enters the variables' right-hand side as -g_k h_k; an
  // unreduced row has its own equation g_k dv - (s_k / y_k) w_k = -(c_k -
  // s_k) - r_k / y_k, and its multiplier step is -w_k.
  void direction(const Vector& complementarity, Step& step) const {
    const int budget = f_.budgetRow();
    Vector& h = work_.h;
    h.assign(static_cast<std::size_t>(rows_), 0.0);
    for (int k = 0; k < rows_; ++k) {
      h[k] = complementarity[k] / s_[k] + weights_[k] * primal_[k];
    }
    Vector& reducedH = work_.sparseH;
    reducedH = h;
    for (int k = 0; k < rows_; ++k) {
      if (k == budget || f_.unreducedRow(k)) {
        reducedH[k] = 0.0;
      }
    }
    Vector& rhs = work_.rhs;
    f_.multiplyJacobianTransposed(reducedH, rhs);
    Vector& u = work_.u;
    Vector& q = work_.q;
    u.assign(static_cast<std::size_t>(system_.bandSize()), 0.0);
    q.assign(static_cast<std::size_t>(system_.borderSize()), 0.0);
    const int levelsAndIncomes = 2 * problem_.typeCount();
    for (int j = 0; j < levelsAndIncomes; ++j) {
      u[f_.slot(j)] = -dual_[j] - rhs[j];
    }
    for (int k = 0; k < rows_ && f_.unreducedRow(k); ++k) {
      u[f_.rowSlot(k)] = -primal_[k] - complementarity[k] / y_[k];
    }
    if (f_.epigraphBorder() >= 0) {
      q[f_.epigraphBorder()] = -dual_[levelsAndIncomes] - rhs[levelsAndIncomes];
    }
    if (budget >= 0) {
      q[f_.budgetBorder()] = -h[budget] / weights_[budget];
    }
    solveRefined(u, q);
    step.v.assign(dual_.size(), 0.0);
    for (int j = 0; j < levelsAndIncomes; ++j) {
      step.v[j] = u[f_.slot(j)];
    }
    if (f_.epigraphBorder() >= 0) {
      step.v[levelsAndIncomes] = q[f_.epigraphBorder()];
    }
    Vector& jdv = work_.jdv;
    f_.multiplyJacobian(step.v, jdv);
    step.s.assign(static_cast<std::size_t>(rows_), 0.0);
    step.y.assign(static_cast<std::size_t>(rows_), 0.0);
    for (int k = 0; k < rows_; ++k) {
      step.s[k] = jdv[k] + primal_[k];
      step.y[k] = f_.unreducedRow(k) ? -u[f_.rowSlot(k)] : -(h[k] + weights_[k] * jdv[k]);
    }
    // An unreduced row's slack step from its complementarity, y ds + s dy =
    // -r, which the regularised system meets exactly; from the row's
    // linearisation instead it would carry the regularisation's share,
    // dualDelta dy, which where s / y is far below dualDelta (a binding row
    // with a large multiplier) outweighs the slack itself and blocks every
    // step at the boundary. The row's residual keeps that share, and the
    // next iteration takes it up.
    for (int k = 0; k < rows_ && f_.unreducedRow(k); ++k) {
      step.s[k] = -(complementarity[k] + s_[k] * step.y[k]) / y_[k];
    }
    if (budget >= 0) {
      step.y[budget] = -q[f_.budgetBorder()];
    }
  }

  // Mehrotra's predictor, then the corrector with the centring it implies,
  // from the same factorisation.
  void predictorCorrector(Step& step) {
    const double mu = averageComplementarity();
    Vector& residual = work_.complementarity;
    residual.assign(static_cast<std::size_t>(rows_), 0.0);
    for (int k = 0; k < rows_; ++k) {
      residual[k] = s_[k] * y_[k];
    }
    Step& predictor = work_.predictor;
    direction(residual, predictor);
    const double primalReach = stepToBoundary(s_, predictor.s, 1.0);
    const double dualReach = stepToBoundary(y_, predictor.y, 1.0);
    double reached = 0.0;
    for (int k = 0; k < rows_; ++k) {
      reached += (s_[k] + primalReach * predictor.s[k]) * (y_[k] + dualReach * predictor.y[k]);
    }
    reached /= rows_;
    const double centring = std::clamp(std::pow(reached / mu, 3.0), 0.0, 1.0);
    // The products fall at most a hundredfold a step (faster, the slacks of
    // the active rows collapse and their weights y / s spoil the Newton
    // matrix), and none is aimed below what brings their sum, the gap, to
    // a hundredth of the tolerance.
    target_ = std::max({centring * mu, 0.01 * mu, 0.01 * options_.tolerance});
    for (int k = 0; k < rows_; ++k) {
      residual[k] += predictor.s[k] * predictor.y[k] - target_;
    }
    direction(residual, step);
  }

  double averageComplementarity() const {
    double mu = 0.0;
    for (int k = 0; k < rows_; ++k) {
      mu += s_[k] * y_[k];
    }
    return mu / rows_;
  }

  // Whether the primal step of this length stays in the functions' domain
  // (evaluated there when it does).
  bool admissible(const Step& step, double length, Vector& trial) {
    trial.resize(v_.size());
    for (std::size_t j = 0; j < v_.size(); ++j) {
      trial[j] = v_[j] + length * step.v[j];
    }
    return insideBounds(trial) && f_.evaluate(trial);
  }

  // One iteration. A step whose primal part leaves the functions' domain
  // (a consumption the form cannot reach, where the problem is flat) is
  // computed again with a proximal weight a hundred times larger, twice at
  // most. The step is then halved while it multiplies the residual of the
  // optimality conditions (stationarity, the rows, s y at the step's
  // target): far from the optimum a full Newton step on the nonlinear rows
  // can overshoot. Mehrotra's second-order term can turn a step away from
  // any decrease of that residual; where no length of it will do, the plain
  // Newton step towards the same target, along which the residual falls,
  // is tried instead.
  SolverStatus takeStep(double error) {
    const bool nearOptimum = error <= options_.localError;
    const double fraction =
        std::clamp(1.0 - averageComplementarity(), options_.fractionToBoundary, 1.0 - 1e-6);
    Step& step = work_.step;
    bool inside = false;
    for (int attempt = 0; attempt < 3 && !inside; ++attempt) {
      // The matrix and the step at the current point: a trial outside the
      // domain left the functions' tables half filled.
      if (attempt > 0) {
        f_.evaluate(v_);
      }
      if (!factorise(options_.regularisation * std::pow(100.0, attempt))) {
        return SolverStatus::StepComputationFailed;
      }
      predictorCorrector(step);
      inside = admissible(step, stepToBoundary(s_, step.s, fraction), work_.trial);
    }
    // The full step, where it lies inside the domain, is evaluated already.
    if (lineSearch(step, fraction, nearOptimum, inside)) {
      return SolverStatus::Solved;
    }
    Vector& residual = work_.complementarity;
    for (int k = 0; k < rows_; ++k) {
      residual[k] = s_[k] * y_[k] - target_;
    }
    direction(residual, step);
    if (lineSearch(step, fraction, false, false)) {
      return SolverStatus::Solved;
    }
    return SolverStatus::SearchDirectionTooSmall;
  }

  // Takes the step, halved as needed, and says whether it could. f_ is
  // evaluated at the full step on entry where fullStepEvaluated says so, at
  // the new point on return (at the current one again when no length would
  // do). The residual here is read from the current point's residuals.
  bool lineSearch(const Step& step, double fraction, bool fullStep, bool fullStepEvaluated) {
    const double before = residualHere();
    const double primalStep = stepToBoundary(s_, step.s, fraction);
    const double dualStep = stepToBoundary(y_, step.y, fraction);
    Vector& trial = work_.trial;
    Vector& slacks = work_.slacks;
    Vector& multipliers = work_.multipliers;
    Vector& values = work_.values;
    slacks.assign(s_.size(), 0.0);
    multipliers.assign(y_.size(), 0.0);
    for (double shrink = 1.0; shrink >= options_.smallestStep; shrink *= 0.5) {
      const bool evaluated = fullStepEvaluated && shrink == 1.0;
      if (!evaluated && !admissible(step, shrink * primalStep, trial)) {
        continue;
      }
      f_.rowValues(values);
      for (int k = 0; k < rows_; ++k) {
        slacks[k] = f_.boundRow(k) ? values[k] : s_[k] + shrink * primalStep * step.s[k];
        multipliers[k] = y_[k] + shrink * dualStep * step.y[k];
      }
      if (fullStep || residualAt(slacks, multipliers, values) <= options_.residualGrowth * before) {
        v_.swap(trial);
        s_.swap(slacks);
        y_.swap(multipliers);
        return true;
      }
    }
    f_.evaluate(v_);
    return false;
  }

  // The squared residual of the optimality conditions at the current point
  // (stationarity, each row less its slack, and s y less the step's
  // target), from the residuals takeResiduals kept: residualAt there, bit
  // for bit, without evaluating the point again.
  double residualHere() const {
    double sum = 0.0;
    for (double d : dual_) {
      sum += d * d;
    }
    for (int k = 0; k < rows_; ++k) {
      const double c = s_[k] * y_[k] - target_;
      sum += primal_[k] * primal_[k] + c * c;
    }
    return sum;
  }

  // The same at the point last evaluated, with slacks s, multipliers y and
  // the rows' values given.
  double residualAt(const Vector& s, const Vector& y, const Vector& values) const {
    Vector& gradient = work_.gradient;
    Vector& jty = work_.jty;
    f_.objectiveGradient(gradient);
    f_.multiplyJacobianTransposed(y, jty);
    double sum = 0.0;
    for (std::size_t j = 0; j < gradient.size(); ++j) {
      const double d = gradient[j] - jty[j];
      sum += d * d;
    }
    for (int k = 0; k < rows_; ++k) {
      const double p = values[k] - s[k];
      const double c = s[k] * y[k] - target_;
      sum += p * p + c * c;
    }
    return sum;
  }

  bool insideBounds(const Vector& v) const {
    for (TypeIndex i = 1; i <= problem_.typeCount(); ++i) {
      const double income = v[2 * (i - 1) + 1];
      if (!(income > 0.0 && income < problem_.preferences().maxHours * problem_.n[i])) {
        return false;
      }
    }
    return true;
  }

  void answer(NonlinearSolution& solution) const {
    solution.allocation = f_.allocation(v_);
    solution.budgetMultiplier = f_.budgetMultiplier(y_);
    if (problem_.reform()) {
      solution.floorMultipliers = perType(problem_.typeCount());
      for (TypeIndex i = 1; i <= problem_.typeCount(); ++i) {
        solution.floorMultipliers[i] = f_.levelRowMultiplier(y_, i) /
                                       problem_.preferences().utilityOfLevel(v_[2 * (i - 1)]).slope;
      }
    }
  }

  const ScheduleProblem& problem_;
  const InteriorPointOptions& options_;
  double startSlack_;
  RelaxationFunctions f_;
  BorderedBandSystem system_;
  int rows_;
  Vector v_;
  Vector s_;
  Vector y_;
  Vector dual_;
  Vector values_;
  Vector primal_;
  Vector weights_;
  double delta_ = 0.0;
  // Work vectors, kept between iterations: at many types a fresh vector
  // per use costs more in zeroed pages than the arithmetic on it.
  struct Workspace {
    Vector right, borderRight, residual, borderResidual;
    Vector h, sparseH, rhs, u, q, jdv, complementarity;
    Vector trial, slacks, multipliers, values, gradient, jty;
    Step predictor, step;
  };
  mutable Workspace work_;
  double target_ = 0.0;  // the products s y the step aims at
};

}  // namespace

NonlinearSolution solveRelaxationByInteriorPoint(const ScheduleProblem& problem,
                                                 const Allocation& start,
                                                 const InteriorPointOptions& options) {
  const double types = std::max(problem.typeCount(), 1);
  NonlinearSolution first = InteriorPoint(problem, options, options.startSlack / types).run(start);
  if (first.converged() || first.status == SolverStatus::SetupFailed) {
    return first;
  }
  NonlinearSolution second = InteriorPoint(problem, options, options.secondStartSlack).run(start);
  second.iterations += first.iterations;
  return second;
}

}  // namespace optimal_tax
