// A solver program's answer for one economy of a sweep or a bootstrap,
// taken only once the report has checked it: its skills are the ones the
// report computes for the economy, its flat-tax bundles every type's choice
// under the rate and grant it names, its refined schedule keeps the flat
// tax's budget, and its optimum and reform pass the report's own audit
// (protocol/answer_audit.hpp). So what is shown of it stands for the
// economy it was asked for, whatever the solver program says.
#pragma once

#include <optional>
#include <string>

#include "model/economy.hpp"
#include "model/model.hpp"
#include "protocol/messages.hpp"
#include "schedule/schedule_outcome.hpp"

namespace optimal_tax {

struct CheckedAnswer {
  Economy economy;          // in the units it was solved in
  double moneyScale = 1.0;  // what turns them back into the economy's own
  Model model;              // with its skills
  SweepValueAnswer answer;  // its optimum and reform audited
  // The schedule in force (the economy's own), where it gives one.
  std::optional<ScheduleOutcome> inForce;
};

// The answer checked against the economy as given; none, with why, where it
// is not the economy's run or did not complete.
std::optional<CheckedAnswer> checkedAnswer(const Economy& given, SweepValueAnswer answer,
                                           std::string& why);

}  // namespace optimal_tax
