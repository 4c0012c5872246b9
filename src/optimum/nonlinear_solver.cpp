#include "optimum/nonlinear_solver.hpp"

#include <IpIpoptApplication.hpp>
#include <IpSolveStatistics.hpp>
#include <IpTNLP.hpp>
#include <algorithm>
#include <cmath>
#include <vector>

#include "optimum/sparse_derivatives.hpp"
#include "optimum/utility_space_nlp.hpp"
#include "optimum/welfare_terms.hpp"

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

bool utilityTerms(double c, double z, double n, double beta, UtilityTerms& u) {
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
struct ProductTerms {
  double value;
  double dc;   // (1 - z/n)^beta
  double dz;   // -beta c (1 - z/n)^(beta - 1) / n
  double dcz;  // -beta (1 - z/n)^(beta - 1) / n
  double dzz;  // beta (beta - 1) c (1 - z/n)^(beta - 2) / n^2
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

class ScheduleNlp : public Ipopt::TNLP {
 public:
  ScheduleNlp(const ScheduleProblem& problem, const Allocation& start, NonlinearSolution& solution)
      : p_(problem), start_(start), solution_(solution), types_(problem.typeCount()) {}

  bool get_nlp_info(Index& n, Index& m, Index& nnzJacobian, Index& nnzHessian,
                    IndexStyleEnum& style) override {
    n = 2 * types_;
    m = constraintCount();
    nnzJacobian = 2 * types_ + (p_.incentiveCompatible ? (types_ - 1) * (4 + 4 + 2) : 0);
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
    gl[0] = gu[0] = p_.requiredRevenue;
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
    return true;
  }

  bool eval_f(Index, const Number* x, bool, Number& value) override {
    value = 0.0;
    for (TypeIndex i = 1; i <= types_; ++i) {
      UtilityTerms u{};
      if (!own(x, i, u)) {
        return false;
      }
      value -= welfareTerms(u.value, p_.welfare).value;
    }
    return true;
  }

  bool eval_grad_f(Index, const Number* x, bool, Number* gradient) override {
    for (TypeIndex i = 1; i <= types_; ++i) {
      UtilityTerms u{};
      if (!own(x, i, u)) {
        return false;
      }
      const double slope = welfareTerms(u.value, p_.welfare).slope;
      gradient[c(i)] = -slope * u.dc;
      gradient[z(i)] = -slope * u.dz;
    }
    return true;
  }

  bool eval_g(Index, const Number* x, bool, Index, Number* g) override {
    double revenue = 0.0;
    for (TypeIndex i = 1; i <= types_; ++i) {
      revenue += x[z(i)] - x[c(i)];
    }
    g[0] = revenue;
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
      g[rising(i)] = x[z(i + 1)] - x[z(i)];
    }
    return true;
  }

  bool eval_jac_g(Index, const Number* x, bool, Index, Index, Index* rows, Index* columns,
                  Number* values) override {
    JacobianEntries entry(rows, columns, values);
    for (TypeIndex i = 1; i <= types_; ++i) {
      entry(0, c(i), -1.0);
      entry(0, z(i), 1.0);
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
      TypeBlocks::structure(types_, rows, columns);
      return true;
    }
    TypeBlocks blocks(types_);
    std::vector<double>& cc = blocks.vv;
    std::vector<double>& zc = blocks.zv;
    std::vector<double>& zz = blocks.zz;
    for (TypeIndex i = 1; i <= types_; ++i) {
      UtilityTerms u{};
      if (!own(x, i, u)) {
        return false;
      }
      const WelfareTerms w = welfareTerms(u.value, p_.welfare);
      const double slope = w.slope;
      const double curvature = w.curvature;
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
      }
    }
    blocks.write(values);
    return true;
  }

  void finalize_solution(Ipopt::SolverReturn status, Index, const Number* x, const Number*,
                         const Number*, Index, const Number*, const Number* lambda, Number,
                         const Ipopt::IpoptData*, Ipopt::IpoptCalculatedQuantities*) override {
    solution_.converged = status == Ipopt::SUCCESS || status == Ipopt::STOP_AT_ACCEPTABLE_POINT;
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
  Index constraintCount() const { return p_.incentiveCompatible ? 1 + 3 * (types_ - 1) : 1; }
  Index downward(TypeIndex i) const { return 1 + (i - 2); }
  Index upward(TypeIndex i) const { return types_ + (i - 1); }
  Index rising(TypeIndex i) const { return 2 * types_ - 1 + (i - 1); }

  bool own(const Number* x, TypeIndex i, UtilityTerms& u) const {
    return utilityTerms(x[c(i)], x[z(i)], p_.n[i], p_.preferences.leisureWeight, u);
  }
  // Type i's utility of type j's bundle.
  bool mimic(const Number* x, TypeIndex i, TypeIndex j, UtilityTerms& u) const {
    return utilityTerms(x[c(j)], x[z(j)], p_.n[i], p_.preferences.leisureWeight, u);
  }

  ProductTerms ownProduct(const Number* x, TypeIndex i) const {
    return productTerms(x[c(i)], x[z(i)], p_.n[i], p_.preferences.leisureWeight);
  }
  // exp of type i's utility of type j's bundle.
  ProductTerms mimicProduct(const Number* x, TypeIndex i, TypeIndex j) const {
    return productTerms(x[c(j)], x[z(j)], p_.n[i], p_.preferences.leisureWeight);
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

std::string describe(Ipopt::ApplicationReturnStatus status) {
  switch (status) {
    case Ipopt::Solve_Succeeded:
      return "solved";
    case Ipopt::Solved_To_Acceptable_Level:
      return "solved to an acceptable level";
    case Ipopt::Infeasible_Problem_Detected:
      return "the solver found the problem infeasible";
    case Ipopt::Search_Direction_Becomes_Too_Small:
      return "the search direction became too small";
    case Ipopt::Diverging_Iterates:
      return "the iterates diverged";
    case Ipopt::Maximum_Iterations_Exceeded:
      return "the solver hit its iteration limit";
    case Ipopt::Restoration_Failed:
      return "the solver's restoration phase failed";
    case Ipopt::Error_In_Step_Computation:
      return "the solver could not compute a step";
    case Ipopt::Maximum_CpuTime_Exceeded:
      return "the solver hit its time limit";
    case Ipopt::Invalid_Number_Detected:
      return "the solver met a number that is not finite";
    case Ipopt::Not_Enough_Degrees_Of_Freedom:
      return "the problem has too few degrees of freedom";
    default:
      return "the solver failed (status " + std::to_string(static_cast<int>(status)) + ")";
  }
}

}  // namespace

namespace {

// Runs Ipopt on nlp, which writes its answer into solution when it finishes.
void solveWithIpopt(const Ipopt::SmartPtr<Ipopt::TNLP>& nlp, NonlinearSolution& solution) {
  // No console journal at all: nothing the solver says reaches standard output.
  Ipopt::SmartPtr<Ipopt::IpoptApplication> app = new Ipopt::IpoptApplication(false);
  app->Options()->SetStringValue("sb", "yes");
  app->Options()->SetIntegerValue("print_level", 0);
  app->Options()->SetNumericValue("tol", 1e-10);
  app->Options()->SetNumericValue("acceptable_tol", 1e-7);
  app->Options()->SetIntegerValue("max_iter", 3000);
  app->Options()->SetNumericValue("constr_viol_tol", 1e-10);
  app->Options()->SetNumericValue("bound_relax_factor", 0.0);
  // Both starts lie close to the optimum (the refined allocation within a
  // few hundredths of welfare), so a small first barrier parameter keeps the
  // solver near them instead of pushing it to the middle of the bounds; and
  // MUMPS's own scaling of each linear system costs more than it helps at
  // this size. Together they halve the time of a solve; the tests hold every
  // answer to what is known without the solver.
  app->Options()->SetNumericValue("mu_init", 1e-6);
  app->Options()->SetIntegerValue("mumps_scaling", 0);
  // For the same reason the start is moved off its bounds, and the slacks of
  // the constraints it meets (the refined allocation keeps many incentive
  // constraints binding) off theirs, by a hair only: two iterations fewer.
  for (const char* option : {"bound_push", "bound_frac", "slack_bound_push", "slack_bound_frac"}) {
    app->Options()->SetNumericValue(option, 1e-9);
  }
  // Each call into MUMPS costs about the same whatever this small system
  // holds, so the step is not refined once more when its residual is
  // already small: a fifth fewer calls, the same answers.
  app->Options()->SetIntegerValue("min_refinement_steps", 0);
  // No options file either: a stray ipopt.opt in the working directory must
  // not change the answer.
  if (app->Initialize("") != Ipopt::Solve_Succeeded) {
    solution.status = "the solver could not be set up";
    return;
  }
  const Ipopt::ApplicationReturnStatus status = app->OptimizeTNLP(nlp);
  solution.status = describe(status);
  Ipopt::SmartPtr<Ipopt::SolveStatistics> statistics = app->Statistics();
  if (Ipopt::IsValid(statistics)) {
    solution.iterations = statistics->IterationCount();
  }
}

}  // namespace

NonlinearSolution solveScheduleProblem(const ScheduleProblem& problem, const Allocation& start) {
  NonlinearSolution solution;
  solveWithIpopt(new ScheduleNlp(problem, start, solution), solution);
  return solution;
}

NonlinearSolution solveRelaxedScheduleProblem(const ScheduleProblem& problem,
                                              const Allocation& start) {
  NonlinearSolution solution;
  solveWithIpopt(utilitySpaceNlp(problem, start, solution), solution);
  return solution;
}

}  // namespace optimal_tax
