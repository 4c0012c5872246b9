// Every type's figures under every schedule of a run, as named columns:
// the one table the allocation CSV writes (report/allocation_table.hpp) and
// the Python package's frames hold, so that the two never differ in a name,
// a unit or a digit.
//
//   type, skill, weight (the type's population mass, 1 when every type
//   weighs the same), percentile (the skill percentile of the type's middle,
//   as the charts place it),
//   then for the optimum solved directly, the best flat tax, the refined
//   schedule and the first-best, each prefixed by its schedule:
//   consumption, income, hours, utility, tax, average_rate, marginal_rate,
//   then for each schedule in force NAME: NAME_income, NAME_consumption,
//   NAME_tax, NAME_marginal_rate, NAME_implied_utility_weight,
//   NAME_implied_marginal_weight (the reform's, at least zero),
//   NAME_signed_utility_weight and NAME_signed_marginal_weight (of either
//   sign; schedule/signed_implied_weights.hpp),
//   then, where workers choose whether to work at all, optimum_share_working,
//   optimum_participation_tax_rate, flat_tax_share_working and
//   flat_tax_participation_tax_rate.
//
// A schedule's group of columns is present only where it was computed (the
// CSV writes an absent group's columns empty, so that its header never
// changes with the options). A figure a type does not have (the rates of a
// type that does not work, the refined rate of the last type) is empty.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/model.hpp"
#include "model/tables.hpp"
#include "optimum/optimum_result.hpp"
#include "schedule/schedule_in_force_figures.hpp"

namespace optimal_tax {

struct TypeColumn {
  std::string name;
  bool present = true;                        // the schedule was computed
  std::vector<std::optional<double>> values;  // one per type, type 1 first
};

// What the table is made of: a run's tables in the units it was solved in
// (money times `money` in the units given), and what was computed beside
// them (null or empty where it was not).
struct TypeTableParts {
  const SkillTable& n;
  const Model& model;
  double money = 1.0;
  const Allocation& flatTax;
  double flatTransfer = 0.0;  // with participation: the flat tax's grant
  const Allocation* refined = nullptr;
  const OptimumReport* optimum = nullptr;
  const std::vector<EvaluatedSchedule>* schedules = nullptr;
};

std::vector<TypeColumn> typeTable(const TypeTableParts& parts);

}  // namespace optimal_tax
