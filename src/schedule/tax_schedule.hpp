// The schedule in force, built once from its options: what a worker of
// each skill chooses under it, and the tax it sets.
//
// A worker of skill n chooses the income z in [0, max_hours n] that it likes
// best among those whose consumption z - T(z) is at least the floor. A
// schedule need not give a convex budget set (falling marginal rates, rates
// above 1 at a benefit cliff), so each form finds the global best:
//   - piecewise linear (brackets, points): on each linear piece, the form of
//     preferences' own best choice on that line, held within the piece
//     (utility is concave along a line, so the best of the line held within
//     the piece is the piece's best); the pieces compared;
//   - power, c = level z^(1 - p) + grant: a scan of the incomes and a
//     bisection on the slope of utility around the best of them, with both
//     ends compared;
//   - a menu: every bundle the worker can earn compared, a tie within
//     kMenuTieTolerance of utility going to the higher income.
// No stage asks which form a schedule has.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/economy.hpp"
#include "model/preferences.hpp"
#include "model/tables.hpp"

namespace optimal_tax {

// Two bundles of a menu whose utilities differ by no more than this are
// equally good; the worker takes the one of higher income.
inline constexpr double kMenuTieTolerance = 1e-9;

// What a worker does under a schedule.
struct ScheduleChoice {
  bool feasible = false;  // some income gives at least the consumption floor
  double income = 0.0;
  double consumption = 0.0;
  double utility = 0.0;
  // The kink the worker bunches at (its index among kinks()), or -1.
  int kink = -1;
};

class TaxSchedule {
 public:
  virtual ~TaxSchedule() = default;

  // The best choice of a worker of the given skill among incomes of at
  // least leastIncome (0: every income; with participation, what the
  // least hours of a worker earn).
  virtual ScheduleChoice choose(double skill, const Preferences& preferences,
                                double leastIncome) const = 0;
  // The choice of every type, skills rising (n, 1..N), type i among
  // incomes of at least leastIncome[i] (rising too): the same choices as
  // choose() type by type, which is what this does unless a form knows a
  // faster way to the same answer.
  virtual std::vector<ScheduleChoice> chooseEach(const SkillTable& n,
                                                 const Preferences& preferences,
                                                 const PerType& leastIncome) const;
  // T(z), the tax at income z (negative for a transfer); none for a menu
  // at an income it does not offer.
  virtual std::optional<double> taxAt(double income) const = 0;
  // T'(z) from the right, where the schedule has one.
  virtual std::optional<double> marginalRateAt(double income) const = 0;
  // Incomes where the marginal rate jumps.
  virtual const std::vector<double>& kinks() const = 0;
  // The grant, -T(0) (a menu: the consumption of its zero-income bundle, or 0).
  virtual double grant() const = 0;
};

// The schedule the options describe (form not None, valid), with every tax
// lowered by extraGrant (the balancing of balance = "grant").
std::unique_ptr<TaxSchedule> makeTaxSchedule(const ScheduleOptions& options,
                                             double extraGrant = 0.0);

}  // namespace optimal_tax
