// The simple forms a legislature writes a schedule in, and the box of
// parameters each is searched over.
//
//   flat           one rate t and a grant: T(z) = t z - grant
//   brackets:K     K rates t_1..t_K above thresholds 0 = b_0 < b_1 < ... < b_{K-1}
//                  and a grant (flat is brackets:1)
//   power          c(z) = level z^(1 - p) + grant, progressivity p
//   schedule:NAME  the schedule in force named NAME with its rates and
//                  thresholds (or its level and progressivity) free and its
//                  form kept
//
// The grant is not a parameter of the box: it is what balances the budget
// at each point. The box is [0, 1]^d, and a point of it is a schedule:
//   - a rate: rate_floor + u (rate_cap - rate_floor);
//   - a threshold: the income at position u of a reference allocation,
//     an income's position halfway between its population quantile and its
//     place on a log scale from the lowest income earned to the most anyone
//     can earn (linear between the types' positions, from 0 at u = 0 to the
//     most anyone can earn at u = 1); the thresholds taken in rising order,
//     each at least min_threshold_gap above the one below;
//   - power: the progressivity p = -1/2 + 13/10 u_1, in [-1/2, 4/5], and in
//     place of the level the marginal rate tau at the reference's mean
//     income z_m, within the rate limits (and below 0.99):
//     level = (1 - tau) z_m^p / (1 - p).
// Quantiles put the starts of a search where the types are, whatever the
// units of money; the log scale gives room to the top of a Pareto tail,
// where few types stand for incomes spread over decades.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/economy.hpp"
#include "model/model.hpp"
#include "model/tables.hpp"

namespace optimal_tax {

enum class SimpleFormKind { Brackets, Power };

struct SimpleForm {
  std::string text;  // as asked: "flat", "brackets:3", "power", "schedule:NAME"
  SimpleFormKind kind = SimpleFormKind::Brackets;
  int brackets = 1;
  std::string scheduleName;  // schedule:NAME's NAME, "" otherwise

  bool reformsSchedule() const { return !scheduleName.empty(); }
};

// The most brackets a form may have.
inline constexpr int kMaxSimpleBrackets = 12;

// The form the text names, or why not (error set, none returned). A
// schedule:NAME form is resolved against the schedules in force by
// resolveScheduleForm.
std::optional<SimpleForm> parseSimpleForm(const std::string& text, std::string& error);

// A schedule:NAME form given the schedule named (brackets or power), or
// why not.
std::optional<SimpleForm> resolveScheduleForm(const SimpleForm& form,
                                              const ScheduleOptions& schedule, std::string& error);

// The file name a form's schedule is written to: best-flat.toml,
// best-brackets-3.toml, best-power.toml, best-schedule-NAME.toml.
std::string simpleFormFileStem(const SimpleForm& form);

class SimpleFormBox {
 public:
  // referenceIncomes z_1..z_N of a reference allocation (rising), the
  // types' skills n for the most anyone can earn.
  SimpleFormBox(const SimpleForm& form, const ReformLimits& limits, const PerType& referenceIncomes,
                const SkillTable& n, const Model& model);

  int dimension() const;
  // The schedule at a point of the box with the given grant (balance as given).
  ScheduleOptions scheduleAt(const std::vector<double>& point, double grant) const;
  // The point of the box nearest the schedule (of this form).
  std::vector<double> pointOf(const ScheduleOptions& schedule) const;

  // The income at position u, and back.
  double incomeAt(double u) const;
  double quantileOf(double income) const;

 private:
  double rateAt(double u) const;
  double rateCoordinate(double rate) const;

  SimpleForm form_;
  ReformLimits limits_;
  std::vector<double> quantiles_;  // positions: 0, those of z_1..z_N, 1
  std::vector<double> incomes_;    // 0, z_1..z_N, the most anyone can earn
  double meanIncome_ = 1.0;
};

// The power form's progressivity range.
inline constexpr double kLeastProgressivity = -0.5;
inline constexpr double kMostProgressivity = 0.8;

}  // namespace optimal_tax
