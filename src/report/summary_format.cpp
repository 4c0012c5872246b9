/*
 * Turns a finished ScheduleSummary into two reports: a fixed-width text table for people and
 * indented JSON for scripts. summaryTable appends its sections in a fixed order: header, required
 * revenue, skills source, the two calibrations, flat tax, optimum and first-best, refinement,
 * schedules in force, best schedules, grid limits, bootstrap bands and warnings. Each section is
 * built from row() and format(), so every value starts at column 40. summaryJson fills an
 * ordered_json in insertion order and uses optionalNumber and numberOrNull to write null where a
 * figure does not exist. economyJson writes the economy back as the sections and keys of an
 * economy file.
 */
#include "report/summary_format.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "files/message_text.hpp"
#include "model/economy_keys.hpp"
#include "report/best_schedule_summary.hpp"
#include "report/schedule_in_force_summary.hpp"
#include "report/summary_rows.hpp"
#include "sweep/bootstrap_sample.hpp"

namespace optimal_tax {

namespace {

// Three cases: negative infinity stands for no comparison at all; a positive value means some type
// envies another; zero or a negative finite value reads "(none)". For example, 1.5e-4 reads
// "+1.500e-04  (some type envies another)" and -2e-9 reads "-2.000e-09  (none)".
std::string violation(double value) {
  if (std::isinf(value) && value < 0.0) {
    return "none  (no type can earn another's bundle)";
  }
  return format("%+.3e", value) + (value > 0.0 ? "  (some type envies another)" : "  (none)");
}

// Runs of neighbouring types, "2-5, 7, 9-11", the first twelve of them.
std::string groups(const std::vector<std::pair<TypeIndex, TypeIndex>>& runs) {
  // An empty list prints the word, not an empty cell, so the row still has a value.
  if (runs.empty()) {
    return "none";
  }
  std::string text;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    // The cut comes before the twelfth index is appended. With 15 runs, the first 12 are listed
    // and then " and 3 more groups".
    if (k == 12) {
      return text + " and " + std::to_string(runs.size() - k) + " more groups";
    }
    if (!text.empty()) {
      text += ", ";
    }
    text += std::to_string(runs[k].first);
    // A run of one type prints a single index, so (7, 7) reads "7" while (2, 5) reads "2-5".
    if (runs[k].second != runs[k].first) {
      text += "-" + std::to_string(runs[k].second);
    }
  }
  return text;
}

// A fraction as a signed percentage: 0.0026 reads "+0.26 %".
std::string percent(const std::optional<double>& fraction) {
  // A missing fraction reads "-". The "%%" in the pattern prints a literal percent sign.
  return fraction ? format("%+.2f %%", 100.0 * *fraction) : std::string("-");
}

// A rate in percent to two decimals; a rate that rounds to zero reads 0.00,
// not -0.00 (the top type's wedge is zero to the solver's tolerance).
std::string ratePercent(const std::optional<double>& fraction) {
  if (!fraction) {
    // The dash is padded to eight characters, the width that "%6.2f %%" always gives, so rows with
    // and without a rate keep their columns aligned.
    return "     -  ";
  }
  // A fraction of 5e-5 is 0.005 %, half the last digit shown. Anything smaller would round to zero
  // anyway, so it is replaced by an exact 0. For example, -3e-5 reads "  0.00 %" rather than "
  // -0.00 %".
  const double shown = std::fabs(*fraction) < 5e-5 ? 0.0 : *fraction;
  return format("%6.2f %%", 100.0 * shown);
}

// Net revenue over pre-tax income, in percent: "12.34 %".
// A share that rounds to zero reads 0.00, not -0.00 (a budget balanced to
// rounding).
std::string share(const std::optional<double>& fraction) {
  // Without a fraction there is no pre-tax income to divide by, which the text says in place of a
  // number.
  if (!fraction) {
    return "-  (nobody earns)";
  }
  // There is no forced sign here, unlike percent(). A deficit still shows its minus sign once it
  // is large enough to show, for example -0.0123 reads "-1.23 %".
  return format("%.2f %%", std::fabs(*fraction) < 5e-5 ? 0.0 : 100.0 * *fraction);
}

// The types a schedule keeps out of work and their share of the
// population: a row only where there are some.
std::string outOfWorkRow(const OutOfWork& out) {
  // The empty string lets the sections append this unconditionally: with no type out of work, no
  // row at all appears.
  if (out.types.empty()) {
    return "";
  }
  // populationShare is a fraction; at one decimal, 0.0345 reads "3.5 % of the population".
  return row("types that do not work", groups(out.types) + "  (" +
                                           format("%.1f", 100.0 * out.populationShare) +
                                           " % of the population)");
}

// The transfer to those who do not work and how many do not.
std::string participationRows(const ParticipationFigures& figures) {
  // Both rows are added together. transfer is printed as a level to six decimals, and notWorking
  // as a fraction turned into a percentage.
  return row("transfer to those not working", format("%.6f", figures.transfer)) +
         row("share not working",
             format("%.1f %%", 100.0 * figures.notWorking) + " of the population");
}

long movedRows(const CalibrationCounts& counts) {
  return static_cast<long>(std::count_if(counts.unchosen.begin(), counts.unchosen.end(),
                                         [](const UnchosenRow& r) { return !r.dropped(); }));
}

// The section differs by source. A file of incomes adds the schedule calibrated under and the
// counts of rows on linear pieces, at kinks and not working. A file of skills counts distinct
// skills instead.
std::string skillsSection(const SkillsSource& source) {
  std::string table =
      "Skills, from " + printable(source.file) +
      (source.fromIncomes ? ", calibrated under " + printable(source.calibratedUnder)
                          : std::string()) +
      "\n";
  const CalibrationCounts& counts = source.counts;
  table += row(source.fromIncomes ? "rows read" : "distinct skills", std::to_string(source.rows));
  if (source.fromIncomes) {
    table += row("on a linear piece / at a kink",
                 std::to_string(counts.interior) + " / " + std::to_string(counts.atKinks));
    // With nobody out of work the row reads "none". Otherwise it gives the count, the lowest and
    // highest skill those rows were placed at, and the skill where work starts, which lies above
    // them.
    table +=
        row("not working", counts.notWorking == 0
                               ? std::string("none")
                               : std::to_string(counts.notWorking) + ", placed at skills " +
                                     format("%.6g", counts.notWorkingLowest) + " to " +
                                     format("%.6g", counts.notWorkingHighest) + ", below " +
                                     format("%.6g", counts.workStartsAt) + " where work starts");
  }
  // This row appears only when some rows had an income no skill chooses. For example, 10 such rows
  // with 7 moved read "3 left out, 7 moved ...".
  if (!counts.unchosen.empty()) {
    const long moved = movedRows(counts);
    const long dropped = static_cast<long>(counts.unchosen.size()) - moved;
    table += row("incomes no skill chooses", std::to_string(dropped) + " left out, " +
                                                 std::to_string(moved) +
                                                 " moved to the nearest income chosen (" +
                                                 format("%.2f %%", 100.0 * counts.unchosenShare) +
                                                 " of the weight); each in " + kUnchosenFileName);
  }
  // Each kink has one row setting the share the model places at it beside the share of the sample.
  for (const KinkShares& kink : source.kinks) {
    table += row("at the kink at " + format("%.6g", kink.income),
                 format("%.2f %%", 100.0 * kink.modelShare) + " of the model, " +
                     format("%.2f %%", 100.0 * kink.dataShare) + " of the sample");
  }
  // The bandwidth is shown only when smoothing was applied. Its source is either the given value
  // or the rule named.
  table += row("smoothing", source.smoothed
                                ? "Gaussian kernel in log skill, bandwidth " +
                                      format("%.4f", source.bandwidth) +
                                      (source.bandwidthGiven ? " (given)" : " (Silverman's rule)")
                                : std::string("none: the sample's skills as they are"));
  // tailFrom is a fraction turned into a percentile label, so 0.99 reads "p99". A tailFrom of zero
  // omits the row, and a tailIndex of zero or less means no fit could be made.
  if (source.tailFrom > 0.0) {
    table += row("Pareto tail above p" + format("%g", 100.0 * source.tailFrom),
                 source.tailIndex > 0.0
                     ? "index " + format("%.3f", source.tailIndex) + " (standard error " +
                           format("%.3f", source.tailIndexError) + ")"
                     : std::string("not fitted: no sample skill above it"));
  }
  return table;
}

// The form's parameter set to meet the elasticity asked for.
std::string elasticitySection(const PreferenceOptions& p) {
  // Called only when the elasticity target was met. An empty schedule name means the elasticity
  // was reached under the best flat tax.
  const ElasticityCalibration& e = p.elasticity;
  return "Elasticity of taxable income, set to meet preferences.target_elasticity\n" +
         row(e.key, format("%.6g", e.value) + "  (an elasticity of " + format("%.6f", e.reached) +
                        " at " + p.targetAt + " under " +
                        (e.schedule.empty() ? "the best flat tax" : "\"" + e.schedule + "\"") +
                        ")");
}

// The cost of working set to meet the share working asked for.
std::string employmentSection(const EmploymentCalibration& e) {
  // Called only when the employment target was met. shareWorking is a fraction printed as a
  // percentage to two decimals.
  return "Cost of working, set to meet participation.target_employment\n" +
         row("participation.cost_mean", format("%.6f", e.costMean) + "  (" +
                                            format("%.2f", 100.0 * e.shareWorking) +
                                            " % work under \"" + e.schedule + "\")");
}

// The participation rows appear only when the model has a choice to work, that is, when
// flatParticipation is set.
std::string flatTaxSection(const ScheduleSummary& s) {
  std::string table = "Best flat tax\n";
  table += row("marginal rate", format("%.2f", s.flatRate));
  table += row("lump-sum grant", format("%.6f", s.flatGrant));
  table += row("welfare", format("%.6f", s.flatWelfare));
  table += row("revenue as a share of income", share(s.flatRevenueShare));
  table += outOfWorkRow(s.flatOutOfWork);
  if (s.flatParticipation) {
    table += participationRows(*s.flatParticipation);
  }
  return table;
}

std::string optimumSection(const ScheduleSummary& s) {
  std::string table = "Optimum, solved directly\n";
  // optimumSection runs whenever optimumSolved is set, but the status may still report failure. In
  // that case the section is a single line naming the schedule that takes its place.
  if (s.optimumStatus != OptimumStatus::Solved) {
    // What stands in its place: the refined schedule, or the flat tax where
    // the refinement did not run.
    return table + "  not found: " + s.optimumSolverStatus + "; the " +
           (s.refinementRun ? "refined schedule" : "flat tax") + " stands\n";
  }
  table += row("welfare", format("%.6f", s.optimumWelfare));
  table +=
      row("as consumption for everybody", percent(s.optimumEquivalent) + "  (over the flat tax)");
  table += row("solver", s.optimumSolverStatus + " (from the " + s.optimumStart + ")");
  // There are three outcomes. Either the optimum is proven global, or, unproven, the wording
  // depends on participation: three local solves with participation, two without.
  table += row("global optimum",
               s.optimumGlobal ? "yes: passes every check and reaches the convex relaxation's bound"
               : s.optimumParticipation
                   ? "not shown: whether to work makes the problem non-convex; the best of "
                     "three local solves"
                   : "not shown: the best of two local solves");
  table += row("largest incentive violation",
               // A solved optimum holds its binding constraints to the
               // solver's tolerance: what is left is rounding, shown as the
               // JSON has it (to two digits) beside the tolerance it passed.
               s.optimumViolation > 0.0
                   ? format("%.1e", s.optimumViolation) + "  (within the check's tolerance of " +
                         format("%.0e", kViolationTolerance) + ")"
                   : std::string("none"));
  table += row("revenue as a share of income", share(s.optimumRevenueShare));
  table += row("types bunched at one income", groups(s.bunchedGroups));
  table += outOfWorkRow(s.optimumOutOfWork);
  table += row("value of one more unit of revenue", format("%.6f", s.budgetMultiplier));
  if (s.optimumParticipation) {
    table += participationRows(*s.optimumParticipation);
  }
  // With participation, beside the marginal and average rates: the share of
  // the type working and its participation tax rate, (T - T(0)) / z.
  table += row("rates by skill percentile", s.optimumParticipation
                                                ? "marginal   average   working   participation"
                                                : "marginal   average");
  // Each quoted rate gives one row. A type that does not work shows no rates. The working-share
  // and participation-rate columns are added only when both figures exist, so a row can end after
  // the average rate even under a four-column header.
  for (const QuotedRate& rate : s.optimumRates) {
    std::string shown = rate.works ? ratePercent(rate.marginal) + "  " + ratePercent(rate.average)
                                   : std::string(" does not work");
    if (rate.works && rate.shareWorking && rate.participationRate) {
      // The share working is a fraction printed to one decimal as a percentage, for example 0.873
      // reads "  87.3 %".
      shown += format("  %6.1f %%", 100.0 * *rate.shareWorking) + "    " +
               ratePercent(rate.participationRate);
    }
    table += row("  " + rate.name + " (type " + std::to_string(rate.type) + ")", shown);
  }
  return table;
}

std::string firstBestSection(const ScheduleSummary& s) {
  // The title names costs of working only when the model has participation, judged by whether
  // flatParticipation is set.
  std::string table = s.flatParticipation ? "First-best bound (skills and costs of working seen)\n"
                                          : "First-best bound (skills seen)\n";
  // An unsolved bound gives one line with the solver's status and no figures.
  if (!s.firstBestSolved) {
    return table + "  not found: " + s.firstBestSolverStatus + "\n";
  }
  table += row("welfare", format("%.6f", s.firstBestWelfare));
  table += row("as consumption for everybody", percent(s.firstBestEquivalent));
  // This row appears only when the bound reports a share not working.
  if (s.firstBestNotWorking) {
    table += row("share not working",
                 format("%.1f %%", 100.0 * *s.firstBestNotWorking) + " of the population");
  }
  return table;
}

std::string refinementSection(const ScheduleSummary& s) {
  std::string table = "Refinement (the local search of optimal-tax)\n";
  // When refinement did not run, the reason given is the whole section, so no figure from a run
  // that did not happen is printed.
  if (!s.refinementRun) {
    return table + "  not run (" + s.refinementNotRun + ")\n";
  }
  table += row("welfare", format("%.6f", s.refinedWelfare));
  table += row("gain over the flat tax", format("%+.6f", s.welfareGain));
  table += row("as consumption for everybody", percent(s.refinedEquivalent));
  // A share of the attainable gain needs a solved optimum to measure against, so both flags must
  // hold.
  if (s.optimumSolved && s.optimumStatus == OptimumStatus::Solved) {
    table +=
        row("share of attainable gain reached", format("%.1f %%", 100.0 * s.shareOfGainReached));
  }
  // A pass count marked "(cap)" means refinement stopped without converging.
  table += row("passes run", std::to_string(s.passes) + (s.refinementConverged ? "" : " (cap)"));
  table += row("final step", format("%.6g", s.finalStep));
  // A requirement of exactly zero omits the row.
  if (s.requiredRevenue != 0.0) {
    table += row("revenue required", format("%.6f", s.requiredRevenue));
  }
  // Revenue is the sum of z - c with its sign forced, so a deficit and a surplus are told apart at
  // a glance.
  table += row("revenue, sum of z - c (flat tax)", format("%+.3e", s.revenueBefore));
  table += row("revenue, sum of z - c (refined)", format("%+.3e", s.revenueAfter));
  table += row("revenue as a share of income", share(s.refinedRevenueShare));
  // Sub-header without a value, followed by two indented rows: neighbours only, then every pair.
  table += "  largest incentive violation\n";
  table += row("  neighbouring types", violation(s.neighbourViolation));
  table += row("  any two types", violation(s.anyViolation));
  table += row("pre-tax income rises with skill", s.incomeRises ? "yes, throughout" : "no");
  return table;
}

}  // namespace

namespace {

// Each figure at N, 2N and 4N types, its limit with the error of it and
// the order the values converge at.
std::string limitSection(const GridLimit& limit) {
  // Reads exactly three grid sizes and, below, three values per figure. Both arrays must hold at
  // least three entries.
  std::string table = "Limits as the types grow (" + std::to_string(limit.types[0]) + ", " +
                      std::to_string(limit.types[1]) + ", " + std::to_string(limit.types[2]) +
                      " types)\n";
  for (const LimitFigure& f : limit.figures) {
    std::string values = format("%.6g", f.values[0]) + ", " + format("%.6g", f.values[1]) + ", " +
                         format("%.6g", f.values[2]) + "  ->  " + format("%.6g", f.limit.limit) +
                         " (+/- " + format("%.2g", f.limit.error) + ")";
    // The convergence order is optional and appears only when it was estimated.
    if (f.limit.order) {
      values += ", order " + format("%.2f", *f.limit.order);
    }
    if (!f.limit.converges) {
      values += ", does not settle";
    }
    // Each figure's name takes its own line. Its values follow on a row with an empty label, so
    // they start at column 40.
    table += "  " + f.name + "\n" + row("", values);
  }
  return table;
}

// Keeps all three values and writes a missing order as null. The missing list is passed through as
// it stands.
nlohmann::ordered_json limitJson(const GridLimit& limit) {
  nlohmann::ordered_json figures = nlohmann::ordered_json::object();
  for (const LimitFigure& f : limit.figures) {
    figures[f.name] = {{"values", f.values},
                       {"order", optionalNumber(f.limit.order)},
                       {"limit", f.limit.limit},
                       {"error", f.limit.error},
                       {"converges", f.limit.converges}};
  }
  return {{"types", limit.types}, {"figures", figures}, {"missing", limit.missing}};
}

// Each figure of the sample beside its band across the replicates.
std::string bootstrapSection(const BootstrapBands& b) {
  // Only completed replicates count here. The header uses this count, and so does the note marking
  // figures that fewer replicates produced.
  int completed = 0;
  for (const ReplicateRun& run : b.runs) {
    completed += run.completed ? 1 : 0;
  }
  std::string table = "Bands from the sample (" + std::to_string(completed) + " of " +
                      std::to_string(b.replicates) + " replicates, seed " + std::to_string(b.seed) +
                      "): the sample's figure, then p5 [p50] p95\n";
  for (const FigureBand& f : b.bands) {
    std::string values = f.sample ? format("%.6g", *f.sample) : std::string("-");
    // Below kMinReplicates no percentiles are printed, only how many replicates produced the
    // figure.
    if (f.replicates >= kMinReplicates) {
      values += "   " + format("%.6g", f.p5) + " [" + format("%.6g", f.p50) + "] " +
                format("%.6g", f.p95);
      // For example, with 200 replicates completed and a figure present in 180 of them, "(180
      // replicates)" is added.
      if (f.replicates < completed) {
        values += "  (" + std::to_string(f.replicates) + " replicates)";
      }
    } else {
      values += "   no band (" + std::to_string(f.replicates) + " replicates have it)";
    }
    table += "  " + f.name + "\n" + row("", values);
  }
  return table;
}

nlohmann::ordered_json bootstrapJson(const BootstrapBands& b) {
  nlohmann::ordered_json figures = nlohmann::ordered_json::object();
  for (const FigureBand& f : b.bands) {
    // The same threshold as in the text makes p5, p50 and p95 null, so both reports agree on which
    // bands exist.
    const bool band = f.replicates >= kMinReplicates;
    figures[f.name] = {{"sample", optionalNumber(f.sample)},
                       {"p5", numberOrNull(band, f.p5)},
                       {"p50", numberOrNull(band, f.p50)},
                       {"p95", numberOrNull(band, f.p95)},
                       {"replicates", f.replicates}};
  }
  nlohmann::ordered_json failed = nlohmann::ordered_json::array();
  // Replicates are numbered from one in the JSON: the run at index 0 is reported as replicate 1.
  for (std::size_t r = 0; r < b.runs.size(); ++r) {
    if (!b.runs[r].completed) {
      failed.push_back({{"replicate", r + 1}, {"why", b.runs[r].failure}});
    }
  }
  return {{"replicates", b.replicates}, {"seed", b.seed}, {"failed", failed}, {"figures", figures}};
}

}  // namespace

// Sections are appended in a fixed order. Each optional part is guarded by its optional or flag
// here, or inside its own section function.
std::string summaryTable(const ScheduleSummary& s) {
  std::string table =
      "Optimal income tax of the " + std::to_string(s.typeCount) + "-type economy\n";
  table += "Welfare: " + s.welfareLabel +
           "\n\"As consumption for everybody\": the rise of every type's consumption under\n"
           "the best flat tax that would do as well\n\n";
  // The revenue line appears only when the requirement was taken from a named schedule, that is,
  // when revenueFrom is non-empty.
  if (const std::string& from = s.economy.government.revenueFrom; !from.empty()) {
    table += "Revenue required: " + format("%.6f", s.economy.government.revenuePerType) +
             " per type, what the schedule \"" + from +
             "\" raises as given (government.revenue_from)\n\n";
  }
  if (s.skillsSource) {
    table += skillsSection(*s.skillsSource);
  }
  if (s.economy.preferences.elasticity.met) {
    table += elasticitySection(s.economy.preferences);
  }
  if (s.economy.participation.employment.met) {
    table += employmentSection(s.economy.participation.employment);
  }
  table += flatTaxSection(s);
  // optimumSolved decides whether the optimum and first-best sections appear at all. Whether the
  // solve succeeded is shown inside each section.
  if (s.optimumSolved) {
    table += optimumSection(s);
    table += firstBestSection(s);
  }
  table += refinementSection(s);
  // These are always called; the schedules-in-force and best-schedule sections receive s.schedules
  // and s.best even when empty.
  table += scheduleInForceSections(s.schedules, s.model);
  table += bestScheduleSections(s.best);
  if (s.limit) {
    table += limitSection(*s.limit);
  }
  if (s.bootstrap) {
    table += bootstrapSection(*s.bootstrap);
  }
  // The heading is written only when there is at least one warning, each as a dashed line.
  if (!s.warnings.empty()) {
    table += "Warnings\n";
    for (const std::string& warning : s.warnings) {
      table += "  - " + warning + "\n";
    }
  }
  return table;
}

// Walks economyKeys() in order. json[key.section] creates each section object the first time one
// of its keys appears, so sections come out in the order their first key is listed.
nlohmann::ordered_json economyJson(const Economy& economy) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  for (const EconomyKey& key : economyKeys()) {
    // A schedule in force is reported on its own (schedules[]); the economy
    // lists one only where its file gave it.
    if (std::string(key.section) == "schedule" && !economy.schedule.given()) {
      continue;
    }
    nlohmann::ordered_json& section = json[key.section];
    switch (key.kind) {
      case EconomyKey::Kind::WholeNumber:
        // Cast to long long so the JSON writes an integer, for example 50 rather than 50.0.
        section[key.name] = static_cast<long long>(key.number(economy));
        break;
      case EconomyKey::Kind::Number:
        section[key.name] = key.number(economy);
        break;
      case EconomyKey::Kind::Choice:
        // The choice is stored as an index, and its name is written in its place. The index must
        // lie within key.choices.
        section[key.name] = key.choices[static_cast<std::size_t>(key.choice(economy))];
        break;
      case EconomyKey::Kind::NumberList:
        section[key.name] = key.list(economy);
        break;
      case EconomyKey::Kind::Text:
      case EconomyKey::Kind::Name:
        section[key.name] = key.text(economy);
        break;
    }
  }
  // With levels given, the type count is theirs.
  json["skills"]["types"] = economy.typeCount();
  return json;
}

namespace {

// A number, or null where there is none to give (never NaN).
nlohmann::ordered_json ratesJson(const std::vector<QuotedRate>& rates, bool marginal) {
  // Keyed by type name, so a repeated name keeps only its last value. A missing rate is written as
  // null.
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  for (const QuotedRate& rate : rates) {
    json[rate.name] = optionalNumber(marginal ? rate.marginal : rate.average);
  }
  return json;
}

// Every run is a two-element array, including a single type, so (7, 7) is written as [7, 7],
// unlike the text's "7".
nlohmann::ordered_json typeRuns(const std::vector<std::pair<TypeIndex, TypeIndex>>& runs) {
  nlohmann::ordered_json json = nlohmann::ordered_json::array();
  for (const auto& [first, last] : runs) {
    json.push_back({first, last});
  }
  return json;
}

nlohmann::ordered_json outOfWorkJson(const OutOfWork& out) {
  // Unlike outOfWorkRow, this always writes the object, with an empty types array when nobody is
  // out of work.
  return {{"types", typeRuns(out.types)}, {"population_share", out.populationShare}};
}

// Each kink is written as an object in the order the source lists them.
nlohmann::ordered_json kinksJson(const std::vector<KinkShares>& kinks) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const KinkShares& kink : kinks) {
    list.push_back({{"income", kink.income},
                    {"model_share", kink.modelShare},
                    {"data_share", kink.dataShare}});
  }
  return list;
}

// What skills.unchosen did: the rule, the rows left out and moved, their
// share of the sample's weight, and the file that lists them (null where
// no row was affected).
nlohmann::ordered_json unchosenJson(const SkillsSource& source) {
  const CalibrationCounts& counts = source.counts;
  const long moved = movedRows(counts);
  // left_out is derived as in the text, the total minus the moved rows, so both reports give the
  // same split.
  return {{"rule", unchosenName(source.unchosen)},
          {"left_out", static_cast<long>(counts.unchosen.size()) - moved},
          {"moved", moved},
          {"weight_share", counts.unchosenShare},
          {"file", counts.unchosen.empty() ? nlohmann::ordered_json(nullptr)
                                           : nlohmann::ordered_json(kUnchosenFileName)}};
}

// Fields that only a file of incomes produces are null for a file of skills. The range of skills
// of those not working is a two-element array, and it is null when nobody is out of work.
nlohmann::ordered_json skillsSourceJson(const SkillsSource& source) {
  const CalibrationCounts& counts = source.counts;
  const bool incomes = source.fromIncomes;
  // Whether a tail was fitted is judged from the index being positive, the same test the text
  // section uses.
  const bool tail = source.tailIndex > 0.0;
  return {
      {"file", source.file},
      {"calibrated_under", incomes ? nlohmann::ordered_json(source.calibratedUnder) : nullptr},
      {"rows", source.rows},
      {"interior", incomes ? nlohmann::ordered_json(counts.interior) : nullptr},
      {"at_kinks", incomes ? nlohmann::ordered_json(counts.atKinks) : nullptr},
      {"not_working", incomes ? nlohmann::ordered_json(counts.notWorking) : nullptr},
      {"work_starts_at", numberOrNull(incomes && counts.notWorking > 0, counts.workStartsAt)},
      {"not_working_skills",
       incomes && counts.notWorking > 0
           ? nlohmann::ordered_json{counts.notWorkingLowest, counts.notWorkingHighest}
           : nlohmann::ordered_json(nullptr)},
      {"bandwidth", numberOrNull(source.smoothed, source.bandwidth)},
      {"tail_index", numberOrNull(tail, source.tailIndex)},
      {"tail_index_se", numberOrNull(tail, source.tailIndexError)},
      {"kinks", kinksJson(source.kinks)},
      {"unchosen", incomes ? unchosenJson(source) : nlohmann::ordered_json(nullptr)},
  };
}

// Element 0 of a PerType is skipped, so n + 1 stored entries become an array of n. values must not
// be empty.
nlohmann::ordered_json numbers(const PerType& values) {
  return nlohmann::ordered_json(std::vector<double>(values.begin() + 1, values.end()));
}

// With participation: each figure of the flat tax and of the optimum (null
// where it was not solved), arrays by type, lowest skill first.
nlohmann::ordered_json participationJson(const ScheduleSummary& s) {
  // Dereferenced without a check; summaryJson calls this only when flatParticipation is set.
  const ParticipationFigures& flat = *s.flatParticipation;
  const std::optional<ParticipationFigures>& optimum = s.optimumParticipation;
  // The optimum's figure is computed only when an optimum exists; otherwise null takes its place
  // beside the flat tax's.
  auto pair = [&](const nlohmann::ordered_json& flatFigure, auto optimumFigure) {
    return nlohmann::ordered_json{
        {"flat_tax", flatFigure},
        {"optimum", optimum ? optimumFigure(*optimum) : nlohmann::ordered_json(nullptr)}};
  };
  nlohmann::ordered_json json;
  json["transfer"] = pair(flat.transfer, [](const ParticipationFigures& f) {
    return nlohmann::ordered_json(f.transfer);
  });
  json["share_working"] =
      pair(numbers(flat.shares), [](const ParticipationFigures& f) { return numbers(f.shares); });
  json["participation_tax_rate"] = pair(
      numbers(flat.taxRates), [](const ParticipationFigures& f) { return numbers(f.taxRates); });
  json["population_share_not_working"] = pair(flat.notWorking, [](const ParticipationFigures& f) {
    return nlohmann::ordered_json(f.notWorking);
  });
  // Added to the same object pair() built, so this figure alone has three entries: flat tax,
  // optimum and first best.
  json["population_share_not_working"]["first_best"] = optionalNumber(s.firstBestNotWorking);
  const EmploymentCalibration& e = s.economy.participation.employment;
  // The employment target is null unless the target was met. When met, it gives the cost mean
  // reached and the schedule it was set under.
  json["employment_target"] =
      e.met ? nlohmann::ordered_json{{"target", s.economy.participation.targetEmployment},
                                     {"cost_mean", e.costMean},
                                     {"share_working", e.shareWorking},
                                     {"schedule", e.schedule}}
            : nlohmann::ordered_json(nullptr);
  return json;
}

nlohmann::ordered_json optimumJson(const ScheduleSummary& s) {
  // Everything measured from the solution is gated by the solve status. Bunched groups, solver
  // status and start are always written. The share of gain also needs the refinement to have run.
  const bool solved = s.optimumStatus == OptimumStatus::Solved;
  return {
      {"welfare", numberOrNull(solved, s.optimumWelfare)},
      {"consumption_equivalent", optionalNumber(s.optimumEquivalent)},
      {"marginal_rate", solved ? ratesJson(s.optimumRates, true) : nullptr},
      {"average_rate", solved ? ratesJson(s.optimumRates, false) : nullptr},
      {"share_of_gain_reached", numberOrNull(solved && s.refinementRun, s.shareOfGainReached)},
      {"revenue_share_of_income", solved ? optionalNumber(s.optimumRevenueShare) : nullptr},
      {"bunched_groups", typeRuns(s.bunchedGroups)},
      {"not_working", solved ? outOfWorkJson(s.optimumOutOfWork) : nullptr},
      {"largest_incentive_violation", numberOrNull(solved, s.optimumViolation)},
      {"budget_multiplier", numberOrNull(solved, s.budgetMultiplier)},
      {"solver_status", s.optimumSolverStatus},
      {"solved", solved},
      {"global", solved && s.optimumGlobal},
      {"start", s.optimumStart},
  };
}

}  // namespace

// The economy and the flat tax are always present. The optimum and first-best keys appear only
// when optimumSolved is set, while other keys are written with null values instead of being left
// out.
std::string summaryJson(const ScheduleSummary& s) {
  nlohmann::ordered_json json = {
      {"economy", economyJson(s.economy)},
      {"flat_tax",
       {{"rate", s.flatRate},
        {"grant", s.flatGrant},
        {"welfare", s.flatWelfare},
        {"revenue_share_of_income", optionalNumber(s.flatRevenueShare)},
        {"not_working", outOfWorkJson(s.flatOutOfWork)}}},
  };
  if (s.optimumSolved) {
    json["optimum"] = optimumJson(s);
    json["first_best"] = {{"welfare", numberOrNull(s.firstBestSolved, s.firstBestWelfare)},
                          {"consumption_equivalent", optionalNumber(s.firstBestEquivalent)},
                          {"solver_status", s.firstBestSolverStatus}};
  }
  const bool refined = s.refinementRun;
  // Each consumption equivalent is null when its stage is absent, so the three keys are always
  // present.
  json["consumption_equivalent"] = {
      {"refined", refined ? optionalNumber(s.refinedEquivalent) : nullptr},
      {"optimum", s.optimumSolved ? optionalNumber(s.optimumEquivalent) : nullptr},
      {"first_best", s.optimumSolved ? optionalNumber(s.firstBestEquivalent) : nullptr}};
  json["welfare"] = {{"criterion", criterionName(s.economy.welfare.criterion)},
                     {"flat_tax", s.flatWelfare},
                     {"refined", numberOrNull(refined, s.refinedWelfare)},
                     {"gain", numberOrNull(refined, s.welfareGain)}};
  json["refinement"] = {{"run", refined},
                        {"revenue_share_of_income", optionalNumber(s.refinedRevenueShare)},
                        {"passes", s.passes},
                        {"final_step", numberOrNull(refined, s.finalStep)},
                        {"converged", refined && s.refinementConverged}};
  // The reason appears only for a refinement that did not run.
  if (!refined) {
    json["refinement"]["not_run_because"] = s.refinementNotRun;
  }
  json["revenue"] = {
      {"required", s.requiredRevenue}, {"before", s.revenueBefore}, {"after", s.revenueAfter}};
  // A non-finite violation, such as the negative infinity that violation() reads as "none", is
  // written as null.
  json["largest_incentive_violation"] = {
      {"neighbouring_types",
       numberOrNull(std::isfinite(s.neighbourViolation), s.neighbourViolation)},
      {"any_two_types", numberOrNull(std::isfinite(s.anyViolation), s.anyViolation)}};
  json["income_rises"] = s.incomeRises;
  // An empty list of schedules, or of best schedules, leaves its key out instead of writing an
  // empty array.
  if (!s.schedules.empty()) {
    json["schedules"] = scheduleInForceJson(s.schedules, s.model);
  }
  if (!s.best.empty()) {
    json["best"] = bestScheduleJson(s.best);
  }
  if (s.limit) {
    json["limit"] = limitJson(*s.limit);
  }
  if (s.bootstrap) {
    json["bootstrap"] = bootstrapJson(*s.bootstrap);
  }
  if (s.skillsSource) {
    json["skills_source"] = skillsSourceJson(*s.skillsSource);
  }
  // Where a target elasticity set the form's parameter: what it set.
  if (const PreferenceOptions& p = s.economy.preferences; p.elasticity.met) {
    json["elasticity_target"] = {
        {"target", p.targetElasticity},    {"at", p.targetAt},
        {"key", p.elasticity.key},         {"value", p.elasticity.value},
        {"reached", p.elasticity.reached}, {"schedule", p.elasticity.schedule}};
  }
  if (s.flatParticipation) {
    json["participation"] = participationJson(s);
  }
  // resultRows and the warnings are always written; warnings may be an empty array.
  json["result_file_rows"] = s.resultRows;
  json["warnings"] = s.warnings;
  // Every text in it went through printable() and is valid UTF-8; should
  // one not be, it is shown replaced rather than ending the report.
  return json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace optimal_tax
