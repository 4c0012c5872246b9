/*
 * Turns the --best texts into simple forms, checks that they can be searched against the schedules
 * in force, runs the search over a run's economy, and wraps each result as a report with its
 * figures and its gain over the flat tax. The calls go in that order: parseBestForms, then
 * bestFormsProblem, then bestSchedulesOfRun. bestScheduleInGivenUnits rescales a report's money,
 * and bestScheduleFile writes the schedule found as text that --schedule loads.
 */
#include "report/best_schedules.hpp"


#include "files/fixed_format.hpp"
#include "model/money_scale.hpp"
#include "report/given_units.hpp"

namespace optimal_tax {

namespace {

// Builds a bracketed list with the values separated by ", ", each written by shortestText; an
// empty vector gives "[]".
std::string listText(const std::vector<double>& values) {
  std::string text = "[";
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (k > 0) {
      text += ", ";
    }
    text += shortestText(values[k]);
  }
  return text + "]";
}

}  // namespace

std::optional<std::vector<SimpleForm>> parseBestForms(const std::vector<std::string>& texts,
                                                      std::string& error) {
  std::vector<SimpleForm> forms;
  // Forms keep the order of the texts. The first text that cannot be parsed stops the whole parse,
  // with its reason prefixed by "--best: ".
  for (const std::string& text : texts) {
    std::string why;
    const std::optional<SimpleForm> form = parseSimpleForm(text, why);
    if (!form) {
      error = "--best: " + why;
      return std::nullopt;
    }
    // Two texts are duplicates when they give the same file stem, so differently written texts of
    // one form are refused; each report is named by that stem.
    for (const SimpleForm& earlier : forms) {
      if (simpleFormFileStem(earlier) == simpleFormFileStem(*form)) {
        error = "--best: the form \"" + text + "\" is asked for twice";
        return std::nullopt;
      }
    }
    forms.push_back(*form);
  }
  return forms;
}

std::string bestFormsProblem(const std::vector<SimpleForm>& forms,
                             const std::vector<ScheduleOptions>& schedules,
                             const Economy& economy) {
  // Each form is checked in turn, and the first problem found is returned.
  for (const SimpleForm& form : forms) {
    if (form.reformsSchedule()) {
      const ScheduleOptions* named = nullptr;
      // The scan does not stop at a match, so where two schedules share the name the last one is
      // the one used.
      for (const ScheduleOptions& s : schedules) {
        named = s.name == form.scheduleName ? &s : named;
      }
      if (named == nullptr) {
        return "--best " + form.text + ": no schedule in force is named \"" + form.scheduleName +
               "\" (give it with --schedule, or in the economy file)";
      }
      std::string why;
      if (!resolveScheduleForm(form, *named, why)) {
        return "--best " + form.text + ": " + why;
      }
    } else if (economy.reform.limitsLosses() && schedules.empty()) {
      return "reform.max_loss limits losses against a schedule in force, and none is given "
             "(give one with --schedule)";
    }
  }
  return "";
}

std::vector<BestScheduleReport> bestSchedulesOfRun(const ModelRun& run,
                                                   const std::vector<SimpleForm>& forms,
                                                   const std::vector<EvaluatedSchedule>& inForce,
                                                   const OptimumReport* optimum) {
  BestScheduleProblem problem =
      bestScheduleProblem(run.n, run.model, run.economy, run.start, run.flatTax.rate);
  // Schedules and outcomes are appended in the same order, so they pair by index.
  for (const EvaluatedSchedule& e : inForce) {
    problem.schedulesInForce.push_back(e.options);
    problem.outcomesInForce.push_back(e.outcome);
  }
  // The optimum's welfare is passed on only where the second best was solved; otherwise
  // gainOverFlat has no optimum to measure the share of the gain against.
  const std::optional<double> optimumWelfare =
      optimum != nullptr && optimum->secondBest.status == OptimumStatus::Solved
          ? std::optional<double>(optimum->secondBest.welfare)
          : std::nullopt;
  std::vector<BestScheduleReport> reports;
  for (BestSchedule& found : findBestSchedules(forms, problem)) {
    BestScheduleReport r;
    r.found = std::move(found);
    // For NoSchedule only found is set; shown, gain and the share keep their defaults.
    if (r.found.status != BestScheduleStatus::NoSchedule) {
      r.shown.options = r.found.schedule;
      // Renamed to the form's stem so that it appears as a schedule in force of its own.
      r.shown.options.name = simpleFormFileStem(r.found.form);
      r.shown.outcome = r.found.outcome;
      // Figures are taken against the problem's required revenue, with no solver report (null).
      r.shown.figures = scheduleInForceFigures(run.model, run.n, problem.requiredRevenue,
                                               r.shown.outcome, nullptr);
      const GainOverFlat gain = gainOverFlat(r.found.welfare, run.start, run.flatTax.grant, run.n,
                                             run.model, optimumWelfare);
      r.gain = gain.gain;
      r.shareOfOptimumGain = gain.shareOfOptimumGain;
    }
    reports.push_back(std::move(r));
  }
  return reports;
}

BestScheduleReport bestScheduleInGivenUnits(const BestScheduleReport& best, double s) {
  BestScheduleReport shown = best;
  // A scale of 1 means the money is already in the given units, so the copy is returned unchanged.
  if (s == 1.0) {
    return shown;
  }
  // The found schedule is converted by scheduleInModelUnits with the reciprocal 1/s, while the
  // shown schedule goes through scheduleInGivenUnits with s itself.
  shown.found.schedule = scheduleInModelUnits(best.found.schedule, 1.0 / s);
  shown.shown = scheduleInGivenUnits(best.shown, s);
  return shown;
}

std::string bestScheduleFile(const BestScheduleReport& best) {
  const ScheduleOptions& s = best.found.schedule;
  std::string text = "# The best schedule of the form " + best.found.form.text +
                     " found for the economy\n# (its grant balances the budget as found)\n";
  text += "name = \"" + simpleFormFileStem(best.found.form) + "\"\n";
  if (s.form == ScheduleForm::Power) {
    text += "form = \"power\"\nlevel = " + shortestText(s.level) +
            "\nprogressivity = " + shortestText(s.progressivity) + "\n";
  } else {
    text += "form = \"brackets\"\nthresholds = " + listText(s.thresholds) +
            "\nrates = " + listText(s.rates) + "\n";
  }
  // balance "as-given" makes loading keep the grant as found.
  text += "grant = " + shortestText(s.grant) + "\nbalance = \"as-given\"\n";
  return text;
}

}  // namespace optimal_tax
