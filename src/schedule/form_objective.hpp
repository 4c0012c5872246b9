// What a search for the best schedule of a simple form ranks its points
// by: at each point of the form's box (schedule/simple_form.hpp) the
// schedule with the grant that balances the budget, its welfare, and how
// far it misses the limits the box does not hold by itself.
//
// Balancing: the largest grant at which revenue meets the requirement.
// Where revenue is continuous in the grant that is where revenue equals
// it, found by Newton steps on the secant slope of the points before (a
// handful of passes over the types from the last point's grant), closed
// by regula falsi with the Illinois rule where a step overshoots. Where a
// type jumps between pieces of a budget that is not convex (a falling
// rate), revenue jumps past the requirement: the bracket closes on the
// jump and the schedule there raises a little more than it must.
//
// The limit on losses: type i's utility at least the floor
//     u_i(c_i^S (1 - max_loss), z_i^S)
// at its bundle under the schedule in force S the form reforms (with
// participation the expected utility, the transfer scaled too); missed by
// the largest shortfall of any type. A power schedule's marginal rates
// beyond the rate limits miss by their largest excess.
#pragma once

#include <optional>
#include <vector>

#include "model/economy.hpp"
#include "model/model.hpp"
#include "model/tables.hpp"
#include "schedule/schedule_outcome.hpp"
#include "schedule/simple_form.hpp"
#include "schedule/simplex_search.hpp"

namespace optimal_tax {

// What a form is searched against, in the run's units of money.
struct BestScheduleProblem {
  const SkillTable* n = nullptr;
  const Model* model = nullptr;
  double requiredRevenue = 0.0;
  ReformLimits limits;
  // Every type's income under the benchmark flat tax (rising), which places
  // thresholds among the types, and its rate, a start of every form.
  PerType referenceIncomes;
  double flatRate = 0.0;
  // The schedules in force, evaluated (their outcomes beside them): a
  // schedule:NAME form's own, and the one a limit on losses measures
  // losses against (the form's own, or else the first).
  std::vector<ScheduleOptions> schedulesInForce;
  std::vector<ScheduleOutcome> outcomesInForce;
};

// The schedule in force a form's limit on losses measures against: the
// form's own, or the first in force; none where no schedule is in force.
std::optional<std::size_t> lossReference(const SimpleForm& form,
                                         const BestScheduleProblem& problem);

// Type i's utility at its bundle under the reference with its consumption
// (and, with participation, the transfer) scaled by 1 - share; minus
// infinity where that falls below the consumption floor.
double lossFloorUtility(double share, const ScheduleOutcome& reference, TypeIndex i,
                        const SkillTable& n, const Model& model);

class FormObjective {
 public:
  FormObjective(const SimpleForm& form, const BestScheduleProblem& problem);

  const SimpleFormBox& box() const { return box_; }
  // Passes over every type's choice made so far.
  long passes() const { return passes_; }
  void addPasses(long passes) { passes_ += passes; }
  // The grant the next balance starts from, and the last one balanced.
  void startFrom(double grant) { grant_ = grant; }
  double grant() const { return grant_; }
  // The answer's balance: to the last places, not only as finely as the
  // search tells points apart.
  void balanceFinely();

  // The outcome at a point with its grant balanced; false where no grant
  // meets the requirement.
  bool balance(const std::vector<double>& point, ScheduleOutcome& outcome);
  // The point's standing: its miss of the limits and its welfare.
  SearchScore score(const std::vector<double>& point);
  double miss(const ScheduleOutcome& outcome) const;
  // The gradient of welfare along the balance: by forward differences of
  // welfare W and revenue R in each parameter and in the grant g at the
  // balancing grant, W_x - (W_g / R_g) R_x (the grant moving with each
  // parameter so that revenue stays put). The steps span a few types, so
  // that the teeth a type jumping between brackets makes are averaged
  // over. Zero where no grant balances.
  std::vector<double> gradient(const std::vector<double>& point);

  bool limitsLosses() const { return !floors_.empty(); }
  // Whether some type stands at its floor (to a few parts in a million of
  // utility, as closely as the search closes on it).
  bool atSomeFloor(const ScheduleOutcome& outcome) const;
  // The schedule in force losses are measured against, or null.
  const ScheduleOutcome* reference() const { return reference_; }
  // Welfare of the utilities the types chose (expected ones with
  // participation): what welfareOf computes from the allocation, without
  // computing every utility again.
  double welfareOfChoices(const ScheduleOutcome& outcome) const;

 private:
  struct Figures {
    double welfare;
    double revenue;
  };
  // One end of the bracket on the balancing grant, and the outcome there.
  struct Side {
    bool found = false;
    double grant = 0.0;
    double gap = 0.0;
    ScheduleOutcome outcome;
  };

  // Only a power schedule's limits read the rates the types face.
  bool needsRates() const { return form_.kind == SimpleFormKind::Power; }
  Figures figuresOf(const ScheduleOutcome& outcome) const;
  Figures figuresAt(const std::vector<double>& point, double grant);
  // Revenue less the requirement at the grant; +infinity where some type
  // cannot reach the consumption floor (the grant is too small).
  double gapAt(const std::vector<double>& point, double grant, ScheduleOutcome& outcome);
  void keep(double grant, double gap, ScheduleOutcome& outcome, Side& meets, Side& misses) const;
  void bracket(const std::vector<double>& point, Side& meets, Side& misses);
  void close(const std::vector<double>& point, Side& meets, Side& misses);
  void updateSlope(double gap, double gapBefore, double grant, double before);

  const SimpleForm& form_;
  const BestScheduleProblem& problem_;
  SimpleFormBox box_;
  double revenueScale_ = 0.0;
  double tolerance_ = 0.0;
  double grant_ = 0.0;
  double slope_ = -1.0;
  double grantScale_ = 1e-3;
  long passes_ = 0;
  const ScheduleOutcome* reference_ = nullptr;
  PerType floors_;
};

}  // namespace optimal_tax
