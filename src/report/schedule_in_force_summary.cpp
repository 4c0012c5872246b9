/*
 * Turns each evaluated schedule in force into two things: a text section of label-value rows and a
 * JSON object, in the order the schedules are given. Both entry points walk the list and pass the
 * first schedule to every later one, which adds a row of gains and losses against it. section and
 * entry read the same figures but treat missing figures differently. The text stops after the
 * basic rows when the solver was not run, while the JSON keeps every key and writes null where a
 * figure does not exist. The helpers print runs of types, optionally with the population share
 * they span, and print weights at the quoted percentiles.
 */
#include "report/schedule_in_force_summary.hpp"

#include <cmath>
#include <cstdio>

#include "model/economy_keys.hpp"
#include "model/participation_measures.hpp"
#include "model/schedule_rates.hpp"
#include "optimum/optimum_result.hpp"
#include "report/summary_rows.hpp"

namespace optimal_tax {

namespace {

// Each run becomes a two-element array [first, last]. An empty list gives an empty array, not
// null.
nlohmann::ordered_json typeRuns(const std::vector<std::pair<TypeIndex, TypeIndex>>& runs) {
  nlohmann::ordered_json json = nlohmann::ordered_json::array();
  for (const auto& [first, last] : runs) {
    json.push_back({first, last});
  }
  return json;
}

std::string typeRunsText(const std::vector<std::pair<TypeIndex, TypeIndex>>& runs) {
  std::string text;
  // Lists at most 12 runs and appends "and more" past that. A one-type run prints a single number;
  // for example, runs (3,3) and (7,9) give "3, 7-9".
  for (std::size_t k = 0; k < runs.size() && k < 12; ++k) {
    if (!text.empty()) {
      text.append(", ");
    }
    text.append(std::to_string(runs[k].first));
    if (runs[k].second != runs[k].first) {
      text.append("-").append(std::to_string(runs[k].second));
    }
  }
  return runs.size() > 12 ? text + " and more" : text;
}

// Runs of types with the part of the population they span:
// "313-400 (F 0.78-1.00)".
std::string typeRunsWithShares(const std::vector<std::pair<TypeIndex, TypeIndex>>& runs,
                               const Model& model, int types) {
  // below[i] is the mass of types 1..i-1, so below[types + 1] is the total. A run first..last
  // therefore spans below[first] / total to below[last + 1] / total. For example, with four types
  // of mass 1, run 3-4 gives "F 0.500-1.000".
  std::vector<double> below(static_cast<std::size_t>(types) + 2, 0.0);
  for (TypeIndex i = 1; i <= types; ++i) {
    below[i + 1] = below[i] + model.mass(i);
  }
  std::string text;
  // Lists at most six runs, because each one carries its shares.
  for (std::size_t k = 0; k < runs.size() && k < 6; ++k) {
    if (!text.empty()) {
      text.append(", ");
    }
    const auto& [first, last] = runs[k];
    text.append(typeRunsText({runs[k]}))
        .append(format(" (F %.3f-", below[first] / below[types + 1]))
        .append(format("%.3f)", below[last + 1] / below[types + 1]));
  }
  return runs.size() > 6 ? text + " and more" : text;
}

// The weights at the quoted percentiles: "p10 1.42, p25 1.20, ...".
std::string weightsAtPercentiles(const PerType& weights, const Model& model) {
  std::string text;
  // weights is indexed from 1 with slot 0 unused, so the type count is the size minus one.
  const int types = static_cast<int>(weights.size()) - 1;
  for (const QuotedType& quoted : quotedTypes(types, model.masses)) {
    if (!text.empty()) {
      text.append("  ");
    }
    text.append(quoted.name).append(" ").append(format("%.3f", weights[quoted.type]));
  }
  return text;
}

// The signed weights, and where and why they differ from the reform's.
std::string signedWeightRows(const ImpliedWeights& w, const Model& model) {
  // Under a participation margin this single row replaces every signed-weight row.
  if (w.signedStatus == SignedWeightsStatus::ParticipationMargin) {
    return row("signed weights",
               "not given with a participation margin (a type's floor is on its expected "
               "utility, which the transfer to those out of work moves for every type)");
  }
  if (!w.signedAvailable()) {
    return row("signed weights", "not found: a choice outside the preferences' domain");
  }
  const int types = static_cast<int>(w.signedUtility.size()) - 1;
  std::string rows = row("signed utility weights", weightsAtPercentiles(w.signedUtility, model)) +
                     row("signed marginal weights", weightsAtPercentiles(w.signedMarginal, model));
  // The rows for below zero and for the reform's zeros appear only when those run lists are not
  // empty.
  if (!w.signedBelowZero.empty()) {
    rows += row("  below zero", typeRunsWithShares(w.signedBelowZero, model, types) +
                                    ": the schedule's rates there lie beyond the top of their "
                                    "revenue curve");
  }
  if (!w.reformRaises.empty()) {
    rows += row("  reform's zero",
                typeRunsWithShares(w.reformRaises, model, types) +
                    ": the reform leaves them better off, so its weights are zero there (it "
                    "lowers the rates over a wider range than where the signed weights are "
                    "below zero)");
  }
  return rows;
}

std::string describeForm(const ScheduleOptions& s) {
  switch (s.form) {
    case ScheduleForm::Brackets:
      // The count is the number of thresholds.
      return std::to_string(s.thresholds.size()) + " brackets";
    case ScheduleForm::Points:
      return std::to_string(s.pointIncomes().size()) + " points, linear between them";
    case ScheduleForm::Power:
      return "power, progressivity " + format("%g", s.progressivity);
    case ScheduleForm::Menu:
      return std::to_string(s.pointIncomes().size()) + " bundles to choose from";
    case ScheduleForm::None:
      break;
  }
  // ScheduleForm::None, and any value the switch does not return for, read as "none".
  return "none";
}

// Why the reform was not found: the solver's own words, or, where it
// converged, the check its answer failed.
std::string reformFailure(const ReformResult& reform) {
  // Any status other than CheckFailed returns the solver's message as it is. For CheckFailed the
  // checks are named in order: the incentive violation first, then the floor shortfall, then a
  // general message.
  if (reform.status != OptimumStatus::CheckFailed) {
    return reform.solverMessage;
  }
  if (reform.largestViolation > kViolationTolerance) {
    return "the relaxation's answer fails the check: an incentive constraint it leaves out is "
           "violated by " +
           format("%.1e", reform.largestViolation);
  }
  if (reform.floorShortfall > kViolationTolerance) {
    return "the relaxation's answer fails the check: it leaves some type worse off by " +
           format("%.1e", reform.floorShortfall);
  }
  return "the relaxation's answer fails the check (bounds, rising income or revenue)";
}

std::string section(const EvaluatedSchedule& e, const EvaluatedSchedule* first,
                    const Model& model) {
  const ScheduleInForceFigures& f = e.figures;
  std::string table =
      "Schedule in force \"" + e.options.name + "\" (" + describeForm(e.options) + ")\n";
  // A menu gets no rows for the grant at zero income or for types bunched at a kink.
  if (e.options.form != ScheduleForm::Menu) {
    table +=
        row("grant at zero income",
            format("%.6f", e.outcome.grant) +
                (e.options.balance == ScheduleBalance::Grant
                     ? "  (balanced: " + format("%+.6f", e.outcome.grantAdded) + " to the given)"
                     : ""));
  }
  table += row("revenue per type", format("%.6f", shownAs(f.revenuePerType, 5e-7)) + "  (" +
                                       format("%+.6f", shownAs(f.requirementGapPerType, 5e-7)) +
                                       " beside the requirement)");
  table += row("revenue as a share of income", percentOf(f.revenueShareOfIncome));
  table += row("welfare", format("%.6f", f.welfare));
  if (e.options.form != ScheduleForm::Menu) {
    table += row("types bunched at a kink", std::to_string(f.typesAtKinks));
  }
  // Out-of-work types are listed only when there are some.
  if (!f.outOfWork.types.empty()) {
    table += row("types that do not work", typeRunsText(f.outOfWork.types) + "  (" +
                                               format("%.1f", 100.0 * f.outOfWork.populationShare) +
                                               " % of the population)");
  }
  if (model.participation) {
    table += row("share not working",
                 format("%.1f %%", 100.0 * shareNotWorking(e.outcome.shares, model)) +
                     " of the population, on the grant");
  }
  // Without a solver run, the section ends here, with no optimum, reform, weight or comparison
  // rows.
  if (!e.solved) {
    return table;
  }
  if (f.optimumSolved) {
    table += row("optimum at the same revenue", "welfare " + format("%.6f", f.optimumWelfare));
    table += row(
        "  worth, as consumption for all",
        (f.equivalentToOptimum ? format("%+.2f %%", shownAs(100.0 * *f.equivalentToOptimum, 5e-3))
                               : std::string("-")) +
            "  (over this schedule)");
  } else {
    table += row("optimum at the same revenue", "not found: " + e.report.optimum.solverMessage);
  }
  if (!f.reformSolved) {
    table += row("reform that harms nobody", "not found: " + reformFailure(e.report.reform));
  } else if (f.surplusPerType <= kBudgetTolerancePerType) {
    table += row("reform that harms nobody", "raises nothing more (within " +
                                                 format("%.0e", kBudgetTolerancePerType) +
                                                 " per type): the schedule is efficient");
  } else {
    table += row("reform that harms nobody",
                 "raises " + format("%.3e", f.surplusPerType) + " more per type" +
                     (e.report.reform.global ? "  (certified: no reform raises more)"
                      : model.participation
                          ? "  (a local answer: whether to work makes the reform non-convex)"
                          : "  (a local answer in bundles: the relaxation's broke an upward "
                            "incentive constraint)"));
    table += row("  as a share of income", percentOf(f.surplusShareOfIncome));
    table += row("  as consumption for all",
                 percentOf(f.surplusConsumptionEquivalent) + "  (if handed back to everybody)");
  }
  // The weight rows appear only when the reform was solved and weights were derived from it.
  if (f.reformSolved && f.weights.available) {
    table += row("implied utility weights", weightsAtPercentiles(f.weights.utility, model));
    table += row("implied marginal weights", weightsAtPercentiles(f.weights.marginal, model));
    if (!f.weights.sharedGroups.empty()) {
      table += row("  shared within",
                   typeRunsText(f.weights.sharedGroups) + "  (bunched, with the type above)");
    }
    table += signedWeightRows(f.weights, model);
  }
  if (first != nullptr) {
    // first is null only for the first schedule, so every later section compares its gains and
    // losses with the first one.
    const GainsAndLosses change = gainsAndLosses(first->outcome, e.outcome, model);
    table += row("against \"" + first->options.name + "\"",
                 format("%.1f %% of the population gain", 100.0 * change.gainShare) + ", " +
                     format("%.1f %% lose", 100.0 * change.loseShare));
  }
  return table;
}

nlohmann::ordered_json weightsJson(const PerType& weights) {
  // Drops slot 0, so each JSON array starts at the lowest type.
  return std::vector<double>(weights.begin() + 1, weights.end());
}

nlohmann::ordered_json entry(const EvaluatedSchedule& e, const EvaluatedSchedule* first,
                             const Model& model) {
  const ScheduleInForceFigures& f = e.figures;
  // A reform counts only when the solver actually ran, so a stale reformSolved flag without a
  // solve is ignored.
  const bool reform = e.solved && f.reformSolved;
  nlohmann::ordered_json json = {
      {"name", e.options.name},
      {"form", scheduleFormName(e.options.form)},
      {"grant", e.outcome.grant},
      {"revenue_per_type", f.revenuePerType},
      {"revenue_share_of_income", optionalNumber(f.revenueShareOfIncome)},
      {"requirement_gap_per_type", f.requirementGapPerType},
      {"welfare", f.welfare},
      {"share_not_working", model.participation
                                ? nlohmann::ordered_json(shareNotWorking(e.outcome.shares, model))
                                : nlohmann::ordered_json(nullptr)},
      {"consumption_equivalent_to_optimum",
       e.solved ? optionalNumber(f.equivalentToOptimum) : nullptr},
      {"optimum",
       {{"solved", f.optimumSolved},
        {"welfare", numberOrNull(f.optimumSolved, f.optimumWelfare)},
        {"global", f.optimumSolved && e.report.optimum.global},
        {"solver_status", e.solved ? e.report.optimum.solverMessage : "not asked for"}}},
      {"surplus",
       {{"per_type", numberOrNull(reform, f.surplusPerType)},
        {"share_of_income", reform ? optionalNumber(f.surplusShareOfIncome) : nullptr},
        {"consumption_equivalent",
         reform ? optionalNumber(f.surplusConsumptionEquivalent) : nullptr}}},
      {"reform",
       {{"solved", reform},
        {"global", reform && e.report.reform.global},
        {"solver_status", e.solved ? e.report.reform.solverMessage : "not asked for"}}},
      {"implied_weights",
       {{"utility", f.weights.available ? weightsJson(f.weights.utility) : nullptr},
        {"marginal", f.weights.available ? weightsJson(f.weights.marginal) : nullptr},
        {"shared_groups", typeRuns(f.weights.sharedGroups)},
        {"signed_utility",
         f.weights.signedAvailable() ? weightsJson(f.weights.signedUtility) : nullptr},
        {"signed_marginal",
         f.weights.signedAvailable() ? weightsJson(f.weights.signedMarginal) : nullptr},
        {"signed_shared_groups", typeRuns(f.weights.signedSharedGroups)},
        {"signed_below_zero", typeRuns(f.weights.signedBelowZero)},
        {"reform_raises", typeRuns(f.weights.reformRaises)}}},
      {"types_at_kinks", f.typesAtKinks},
      {"not_working",
       {{"types", typeRuns(f.outOfWork.types)}, {"population_share", f.outOfWork.populationShare}}},
  };
  // The key is always present, and null for the first schedule.
  if (first != nullptr) {
    const GainsAndLosses change = gainsAndLosses(first->outcome, e.outcome, model);
    json["gains_and_losses_against_first"] = {{"against", first->options.name},
                                              {"gain_share", change.gainShare},
                                              {"lose_share", change.loseShare}};
  } else {
    json["gains_and_losses_against_first"] = nullptr;
  }
  return json;
}

}  // namespace

// The first schedule is the reference for every later one and gets no comparison itself.
std::string scheduleInForceSections(const std::vector<EvaluatedSchedule>& schedules,
                                    const Model& model) {
  std::string text;
  for (std::size_t k = 0; k < schedules.size(); ++k) {
    text += section(schedules[k], k == 0 ? nullptr : &schedules[0], model);
  }
  return text;
}

nlohmann::ordered_json scheduleInForceJson(const std::vector<EvaluatedSchedule>& schedules,
                                           const Model& model) {
  nlohmann::ordered_json json = nlohmann::ordered_json::array();
  for (std::size_t k = 0; k < schedules.size(); ++k) {
    // Same pairing as the text sections, so the JSON entries and the sections line up one for one.
    json.push_back(entry(schedules[k], k == 0 ? nullptr : &schedules[0], model));
  }
  return json;
}

}  // namespace optimal_tax
