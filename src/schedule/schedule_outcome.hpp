// What the schedule in force makes every type do: each type's best choice
// (schedule/tax_schedule.hpp), the marginal rate it faces, the kink it
// bunches at, and - with balance = "grant" - the grant that makes the
// schedule raise the economy's requirement.
//
// The marginal rate a working type faces is T'(z) at its income; at a kink,
// where T' jumps, and under a menu, which has none, it is the type's own
// wedge 1 - MRS (model/schedule_rates.hpp), the rate at which it would
// just keep its income. A type at zero income does not work and faces none.
//
// Balancing lowers every tax by the same amount g (a larger grant) until
// net revenue sum_i m_i (z_i - c_i) equals N times revenue_per_type: g is
// bracketed by doubling and found by bisection to the last place, the
// types' choices recomputed at each g.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/economy.hpp"
#include "model/model.hpp"
#include "model/tables.hpp"

namespace optimal_tax {

enum class ScheduleOutcomeStatus {
  Evaluated,         // every type chose
  NoFeasibleChoice,  // some type reaches the consumption floor at no income
  NoBalancingGrant,  // no grant makes the schedule raise the requirement
};

struct ScheduleOutcome {
  ScheduleOutcomeStatus status = ScheduleOutcomeStatus::NoFeasibleChoice;
  std::string failure;      // why not Evaluated, in words
  double grant = 0.0;       // -T(0) as evaluated (after balancing)
  double grantAdded = 0.0;  // what balancing added to the schedule's grant
  Allocation allocation;
  // u_i of each type's choice; with participation its expected utility,
  // working or not, with the share working beside it (empty without).
  PerType utility;
  PerType shares;
  std::vector<int> kink;                            // the kink type i bunches at, or -1 (1..N)
  std::vector<double> kinks;                        // the schedule's kinks
  std::vector<std::optional<double>> marginalRate;  // 1..N; none for a type out of work
  std::vector<bool> works;                          // 1..N
  // Passes over every type's choice the evaluation made (balancing makes
  // several).
  int choicePasses = 0;

  bool evaluated() const { return status == ScheduleOutcomeStatus::Evaluated; }
  // Types that bunch at some kink.
  int typesAtKinks() const;
};

// Net revenue and pre-tax income of the types' choices: with
// participation, each type's taxes and income for the share that works and
// the transfer -T(0) for the rest.
double scheduleRevenue(const ScheduleOutcome& outcome, const SkillTable& n, const Model& model);
double scheduleIncome(const ScheduleOutcome& outcome, const Model& model);

// Every type's choice under the schedule as given (its balance not
// applied); without the rates the types face where withRates is false
// (each one a search of the schedule's pieces): what a search over many
// schedules needs of each.
ScheduleOutcome choicesUnder(const ScheduleOptions& schedule, const SkillTable& n,
                             const Model& model, bool withRates);

// Every type's choice under the schedule of the economy (which must give
// one), balanced as its options say.
ScheduleOutcome evaluateSchedule(const ScheduleOptions& schedule, const SkillTable& n,
                                 const Model& model, double requiredRevenue);

}  // namespace optimal_tax
