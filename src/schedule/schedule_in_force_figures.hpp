// The figures a report shows of a schedule in force: what it raises, what
// it is worth, how far it lies from the optimum of its own revenue, what a
// reform that harms nobody would leave over, and the welfare weights at
// which that reform is optimal. Computed in one place, so that a summary and
// a sweep's row of the same schedule say the same.
//
// Revenue is R = sum_i m_i (z_i - c_i), also per type (R / N) and as a share
// of pre-tax income sum_i m_i z_i. The surplus is what the reform raises
// beyond R: per type, as a share of income, and as the proportional rise of
// every type's consumption under the schedule it would pay for,
// surplus / sum_i m_i c_i.
//
// Implied weights. nu_i, the multiplier of type i's floor in the reform, is
// the revenue one more unit of its utility costs. The reform's allocation
// maximises sum_i nu_i u_i at its revenue, so the utility weights
//     lambda_i = nu_i / m_i
// make it the optimum of the weighted criterion, and the marginal social
// welfare weights
//     g_i = nu_i u_c,i / m_i
// are the value, in public revenue, of one more unit of consumption to type
// i. Both are normalised to a population mean of 1 (sum_i m_i x_i = N).
// Types the reform bunches at one income share one weight with the type
// just above them, whose incentive constraint points at their common
// bundle: the group's nu over its mass, and as marginal weight that times
// the group's mean u_c (how nu splits within such a group, between the
// floors and that constraint, is not determined).
//
// Signed weights (schedule/signed_implied_weights.hpp) hold every type
// exactly as well off instead, and may be negative. They are divided by the
// same numbers as the weights above, so that the two agree wherever the
// reform leaves a type and its neighbours exactly as well off, and differ
// where the schedule's rates lie beyond the top of their revenue curve (a
// negative signed weight beside a zero one).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/model.hpp"
#include "model/tables.hpp"
#include "optimum/optimum_result.hpp"
#include "optimum/schedule_figures.hpp"
#include "schedule/schedule_outcome.hpp"
#include "schedule/signed_implied_weights.hpp"

namespace optimal_tax {

struct ImpliedWeights {
  bool available = false;  // the reform was solved and some floor binds
  PerType utility;         // lambda_i, mean 1 (1..N)
  PerType marginal;        // g_i, mean 1 (1..N)
  // Runs of types that share their weights: each run the reform bunches,
  // with the type above it.
  std::vector<std::pair<TypeIndex, TypeIndex>> sharedGroups;
  // The signed weights, where available and signedStatus is Computed.
  SignedWeightsStatus signedStatus = SignedWeightsStatus::OutsideDomain;
  PerType signedUtility;
  PerType signedMarginal;
  std::vector<std::pair<TypeIndex, TypeIndex>> signedSharedGroups;
  // Where the two differ: the runs of types whose signed weights are below
  // zero (the schedule's rates there lie beyond the top of their revenue
  // curve), and the runs the reform leaves better off (its weights zero
  // there: lowering the rates beyond the top of the revenue curve pays for
  // itself, and the reform lowers them over a wider range, from roughly
  // where the mean signed weight of the types above turns negative).
  std::vector<std::pair<TypeIndex, TypeIndex>> signedBelowZero;
  std::vector<std::pair<TypeIndex, TypeIndex>> reformRaises;

  bool signedAvailable() const {
    return available && signedStatus == SignedWeightsStatus::Computed;
  }
};

// The weights of the reform of the choices a schedule makes.
ImpliedWeights impliedWeights(const ReformResult& reform, const Allocation& choices,
                              const SkillTable& n, const Model& model);

struct ScheduleInForceFigures {
  double revenuePerType = 0.0;
  std::optional<double> revenueShareOfIncome;  // none where nobody earns
  double requirementGapPerType = 0.0;          // revenue per type less the requirement
  double welfare = 0.0;
  OutOfWork outOfWork;
  int typesAtKinks = 0;
  // Against the optimum that raises the same revenue, where it was solved
  // and passed its check: the proportional rise of every type's consumption
  // under the schedule that would make it as good.
  bool optimumSolved = false;
  double optimumWelfare = 0.0;
  std::optional<double> equivalentToOptimum;
  // The reform that harms nobody, where it was solved and passed its check.
  bool reformSolved = false;
  double surplusPerType = 0.0;
  std::optional<double> surplusShareOfIncome;
  std::optional<double> surplusConsumptionEquivalent;
  // The top type's part of the surplus, where the surplus is positive: a
  // large part says the figure rests on the grid's top type (the mass of
  // 1/N it stands for), and moves as the types grow.
  std::optional<double> topTypeSurplusShare;
  ImpliedWeights weights;
};

// solved is none where the optimum was not asked for.
ScheduleInForceFigures scheduleInForceFigures(const Model& model, const SkillTable& n,
                                              double requiredRevenue,
                                              const ScheduleOutcome& outcome,
                                              const ScheduleInForceReport* solved);

// A schedule in force as a report holds it: as given, what every type does
// under it, what the solver program found against it (where the optimum was
// asked for) and its figures.
struct EvaluatedSchedule {
  ScheduleOptions options;
  ScheduleOutcome outcome;
  bool solved = false;
  ScheduleInForceReport report;
  ScheduleInForceFigures figures;
};

// The share of the population better off (by more than rounding) under
// schedule b than under a, and the share worse off.
struct GainsAndLosses {
  double gainShare = 0.0;
  double loseShare = 0.0;
};
GainsAndLosses gainsAndLosses(const ScheduleOutcome& a, const ScheduleOutcome& b,
                              const Model& model);

}  // namespace optimal_tax
