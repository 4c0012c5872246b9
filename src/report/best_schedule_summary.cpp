/*
 * Renders the best-schedule reports three ways: a text section per report built from row lines, a
 * JSON array with one object per report, and warnings for forms that few searches reached. The
 * section and the JSON read the same fields of the found schedule and of its figures as a schedule
 * in force. A NoSchedule status cuts the section short after its failure and nulls the figures in
 * the JSON. LimitsUnmet still shows the schedule, under a note that it misses the limits least.
 */
#include "report/best_schedule_summary.hpp"

#include "report/summary_rows.hpp"

namespace optimal_tax {

namespace {

// NoSchedule breaks out of the switch and falls to "not found", as does any value outside the
// three cases listed.
std::string statusName(BestScheduleStatus status) {
  switch (status) {
    case BestScheduleStatus::Found:
      return "found";
    case BestScheduleStatus::LimitsUnmet:
      return "limits not met";
    case BestScheduleStatus::NoSchedule:
      break;
  }
  return "not found";
}

// As percents, each value is multiplied by 100 and passed through shownAs with 5e-3 before being
// printed to two decimals, so 0.25 gives "25.00 %". Otherwise %.6g applies, so 1234567 gives
// "1.23457e+06".
std::string listed(const std::vector<double>& values, bool asPercent) {
  std::string text;
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (k > 0) {
      text += ", ";
    }
    text +=
        asPercent ? format("%.2f %%", shownAs(100.0 * values[k], 5e-3)) : format("%.6g", values[k]);
  }
  return text;
}

// An empty list reads "none", so a schedule that lies on no limit shows "none" rather than a blank
// row.
std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) {
    if (!text.empty()) {
      text += ", ";
    }
    text += w;
  }
  return text.empty() ? "none" : text;
}

std::string section(const BestScheduleReport& b) {
  const BestSchedule& f = b.found;
  std::string table = "Best schedule of the form " + f.form.text + "\n";
  // With no schedule there is nothing to show beyond the failure, so the section ends after its
  // title and that line.
  if (f.status == BestScheduleStatus::NoSchedule) {
    return table + "  not found: " + f.failure + "\n";
  }
  if (f.status == BestScheduleStatus::LimitsUnmet) {
    table += "  " + f.failure + "; the one that misses them least:\n";
  }
  const ScheduleOptions& s = f.schedule;
  // The power form shows level and progressivity. Any other form shows its rates, as "rate" when
  // there is exactly one, and shows thresholds only where there is more than one.
  if (s.form == ScheduleForm::Power) {
    table += row("level", format("%.6g", s.level));
    table += row("progressivity", format("%.6f", s.progressivity));
  } else {
    table += row(s.rates.size() == 1 ? "rate" : "rates", listed(s.rates, true));
    if (s.thresholds.size() > 1) {
      table += row("thresholds", listed(s.thresholds, false));
    }
  }
  table += row("grant at zero income", format("%.6f", s.grant));
  const ScheduleInForceFigures& figures = b.shown.figures;
  // The gap is printed with %+ so its sign always shows, and both figures pass through shownAs
  // with 5e-7 before being printed to six decimals.
  table +=
      row("revenue per type", format("%.6f", shownAs(figures.revenuePerType, 5e-7)) + "  (" +
                                  format("%+.6f", shownAs(figures.requirementGapPerType, 5e-7)) +
                                  " beside the requirement)");
  table += row("welfare", format("%.6f", f.welfare));
  // The gain is a fraction printed as a signed percent: 0.0123 gives "+1.23 %". Where no gain
  // exists the row shows "-".
  table += row("as consumption for everybody",
               b.gain ? format("%+.2f %%", 100.0 * *b.gain) + " over the best flat tax" : "-");
  if (b.shareOfOptimumGain) {
    table += row("share of the optimum's gain", percentOf(b.shareOfOptimumGain));
  }
  table += row("types bunched at a kink", std::to_string(figures.typesAtKinks));
  table += row("searches that reached it",
               std::to_string(f.searchesAtBest) + " of " + std::to_string(f.searches));
  table += row("limits it lies on", joined(f.limitsBinding));
  // This row appears only where a largest loss was computed; that fraction is printed as a percent
  // to four decimals.
  if (f.largestLoss) {
    table += row("largest loss against \"" + f.lossesAgainst + "\"",
                 format("%.4f %%", 100.0 * *f.largestLoss) + " of a type's consumption");
  }
  return table;
}

}  // namespace

// Sections are joined in report order with nothing between them beyond each section's own line
// ends.
std::string bestScheduleSections(const std::vector<BestScheduleReport>& best) {
  std::string text;
  for (const BestScheduleReport& b : best) {
    text += section(b);
  }
  return text;
}

nlohmann::ordered_json bestScheduleJson(const std::vector<BestScheduleReport>& best) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const BestScheduleReport& b : best) {
    const BestSchedule& f = b.found;
    // held is true for Found and LimitsUnmet; only then are parameters, welfare and the revenue
    // figures filled, and NoSchedule gets null for each of them.
    const bool held = f.status != BestScheduleStatus::NoSchedule;
    // Starts as JSON null, so an entry without a schedule keeps "parameters": null.
    nlohmann::ordered_json parameters = nullptr;
    if (held) {
      const ScheduleOptions& s = f.schedule;
      parameters = s.form == ScheduleForm::Power
                       ? nlohmann::ordered_json{{"level", s.level},
                                                {"progressivity", s.progressivity},
                                                {"grant", s.grant}}
                       : nlohmann::ordered_json{
                             {"thresholds", s.thresholds}, {"rates", s.rates}, {"grant", s.grant}};
    }
    list.push_back({
        {"form", f.form.text},
        {"status", statusName(f.status)},
        {"parameters", parameters},
        {"welfare", numberOrNull(held, f.welfare)},
        {"gain", optionalNumber(b.gain)},
        {"share_of_optimum_gain", optionalNumber(b.shareOfOptimumGain)},
        {"starts", f.searches},
        {"starts_at_best", f.searchesAtBest},
        {"limits_binding", f.limitsBinding},
        {"revenue_per_type", numberOrNull(held, b.shown.figures.revenuePerType)},
        {"requirement_gap_per_type", numberOrNull(held, b.shown.figures.requirementGapPerType)},
        {"losses_against", f.lossesAgainst.empty() ? nlohmann::ordered_json(nullptr)
                                                   : nlohmann::ordered_json(f.lossesAgainst)},
        {"largest_loss", optionalNumber(f.largestLoss)},
        {"failure",
         f.failure.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(f.failure)},
    });
  }
  return list;
}

// Warns where more than one search ran and at most one reached the best, for example 1 of 8. A
// single search never warns, since there is nothing to compare it with.
std::vector<std::string> bestScheduleWarnings(const std::vector<BestScheduleReport>& best) {
  std::vector<std::string> warnings;
  for (const BestScheduleReport& b : best) {
    const BestSchedule& f = b.found;
    if (f.status != BestScheduleStatus::NoSchedule && f.searches > 1 && f.searchesAtBest < 2) {
      std::string warning = "the best schedule of the form " + f.form.text + " was reached by " +
                            std::to_string(f.searchesAtBest) + " of " + std::to_string(f.searches) +
                            " searches: a better one may lie elsewhere";
      // Bracket forms with more than one threshold also get the note on saw-toothed welfare.
      if (f.schedule.form == ScheduleForm::Brackets && f.schedule.thresholds.size() > 1) {
        warning +=
            ", and with few types a threshold's welfare is a saw of teeth (a type jumping "
            "between brackets at each), which more types (skills.types) smooth";
      }
      warnings.push_back(warning);
    }
  }
  return warnings;
}

}  // namespace optimal_tax
