/*
 * Finds the first figure of a run that is not finite, checking in a fixed order: the skills, the
 * best flat tax, then the flat-tax allocation and the refined allocation in turn. For each
 * allocation, nonFiniteIn walks its types, checking bundles, utility, average and marginal rates,
 * and firstNonFiniteFigure then adds the allocation's total welfare and revenue. Only the first
 * failure is put into words, so one figure is named at most.
 */
#include "report/finite_figures.hpp"

#include <cmath>

#include "model/preferences.hpp"
#include "model/schedule_measures.hpp"

namespace optimal_tax {

namespace {

// The first figure of one allocation's bundles, taxes and rates that is
// not finite, as the CSV and the charts derive them.
std::string nonFiniteIn(const Allocation& x, const SkillTable& n, const Preferences& preferences,
                        const std::string& schedule) {
  // Types run from 1 to typeCount inclusive, and c and z are read at those indices.
  const int types = x.typeCount();
  for (TypeIndex i = 1; i <= types; ++i) {
    const std::string of = " of type " + std::to_string(i) + " " + schedule;
    if (!std::isfinite(x.c[i]) || !std::isfinite(x.z[i])) {
      return "the bundle" + of;
    }
    if (!std::isfinite(bundleUtility(x.c[i], x.z[i], n[i], preferences))) {
      return "the utility" + of;
    }
    // The average rate is checked only where income is positive, so a type earning nothing is
    // never divided by zero.
    if (x.z[i] > 0.0 && !std::isfinite((x.z[i] - x.c[i]) / x.z[i])) {
      return "the average rate" + of;
    }
    // The marginal rate between type i and i + 1 is checked only where income rises, so two types
    // with equal incomes are skipped rather than divided by zero.
    if (i < types && x.z[i + 1] - x.z[i] > 0.0 &&
        !std::isfinite(1.0 - (x.c[i + 1] - x.c[i]) / (x.z[i + 1] - x.z[i]))) {
      return "the marginal rate above type " + std::to_string(i) + " " + schedule;
    }
  }
  return "";
}

}  // namespace

std::string firstNonFiniteFigure(const ModelRun& run) {
  // Index 0 is skipped; !(x > 0.0) also holds for NaN, so a NaN, infinite, zero or negative skill
  // all fail here.
  for (TypeIndex i = 1; i < static_cast<TypeIndex>(run.n.size()); ++i) {
    if (!std::isfinite(run.n[i]) || !(run.n[i] > 0.0)) {
      return "the skill of type " + std::to_string(i);
    }
  }
  if (!std::isfinite(run.flatTax.rate) || !std::isfinite(run.flatTax.grant)) {
    return "the best flat tax";
  }
  const Preferences& preferences = *run.model.preferences;
  for (const auto& [allocation, name] :
       {std::pair<const Allocation*, const char*>{&run.start, "under the flat tax"},
        {&run.allocation, "under the refined schedule"}}) {
    if (std::string bad = nonFiniteIn(*allocation, run.n, preferences, name); !bad.empty()) {
      return bad;
    }
    if (!std::isfinite(totalWelfare(*allocation, run.n, run.model))) {
      return std::string("the welfare ") + name;
    }
    if (!std::isfinite(totalRevenue(*allocation))) {
      return std::string("the revenue ") + name;
    }
  }
  return "";
}

}  // namespace optimal_tax
