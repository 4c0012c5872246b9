/*
 * Builds the tables of one model run and computes it: the skills, the best flat tax on the rate
 * grid, the allocation that flat tax gives and, when refinement applies, the refined schedule. The
 * constructors hold the economy converted by inModelUnits for the model and keep the economy as
 * given for the report. computeModel fills skills, flatTaxResult, flatTax, start, allocation and
 * refinement in that order and returns a RunStatus at the first failure. runWarnings and
 * runFailureMessage turn a run into the report's sentences. runMemoryBytes estimates a run's
 * memory from the economy alone.
 */
#include "pipeline/model_run.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include "flat_tax/grant.hpp"
#include "flat_tax/participation_flat_tax.hpp"
#include "flat_tax/starting_allocation.hpp"
#include "model/money_scale.hpp"

namespace optimal_tax {

// moneyScaleOf is evaluated twice, once for the conversion and once for the stored scale. The
// converted economy drives the model, and the one passed in ends up as given.
ModelRun::ModelRun(const Economy& economy_, bool refine_)
    : ModelRun(inModelUnits(economy_, moneyScaleOf(economy_)), economy_, moneyScaleOf(economy_),
               refine_) {}

// The delegated constructor first sets given to the converted economy. Only then are given and
// moneyScale overwritten here.
ModelRun::ModelRun(const Economy& modelUnits, const Economy& given_, double scale, bool refine_)
    : ModelRun(modelUnits, Model(modelUnits), refine_) {
  given = given_;
  moneyScale = scale;
}

// refine is true only when it is asked for and refinementDoesNotApply(model) gives no reason
// against it. workspace is made only in that case. It reads refine and model, so both must be
// declared, and so initialised, before workspace.
ModelRun::ModelRun(const Economy& economy_, Model model_, bool refine_)
    : economy(economy_),
      given(economy_),
      model(std::move(model_)),
      n(perType(economy_.typeCount())),
      flatRates(static_cast<std::size_t>(economy_.rateCount())),
      start(economy_.typeCount()),
      allocation(economy_.typeCount()),
      refine(refine_ && refinementDoesNotApply(model).empty()),
      workspace(refine ? std::make_unique<RefineWorkspace>(economy_, model) : nullptr),
      refinement(economy_.refinement) {}

// Rebuilds a run from stored tables instead of computing them. No workspace is made, and
// flatRates, cdf and skills keep their defaults. The refinement status is StepBelowMinimum for a
// refined run and NotRun otherwise.
ModelRun::ModelRun(const Economy& economy_, SkillTable skillTable, Allocation flatTaxBundles,
                   Allocation finalAllocation, bool refined, FlatTax flatTax_)
    : economy(economy_),
      given(economy_),
      model(economy_),
      n(std::move(skillTable)),
      start(std::move(flatTaxBundles)),
      allocation(std::move(finalAllocation)),
      refine(refined),
      workspace(nullptr),
      refinement(economy_.refinement) {
  refinement.status = refined ? RefineStatus::StepBelowMinimum : RefineStatus::NotRun;
  flatTax = flatTax_;
  model.useSkills(economy, n);
}

// Checks stored tables before they are used. Each table must have typeCount() + 1 entries. From
// index 1 up, every entry must be finite, and the skills must be positive and strictly rising. For
// example, skills 1.0 and 1.0 for types 1 and 2 fail at i = 2.
bool fitsEconomy(const Economy& economy, const SkillTable& n, const Allocation& start,
                 const Allocation& allocation) {
  const std::size_t size = static_cast<std::size_t>(economy.typeCount()) + 1;
  if (n.size() != size || start.c.size() != size || start.z.size() != size ||
      allocation.c.size() != size || allocation.z.size() != size) {
    return false;
  }
  for (std::size_t i = 1; i < size; ++i) {
    const bool finite = std::isfinite(n[i]) && std::isfinite(start.c[i]) &&
                        std::isfinite(start.z[i]) && std::isfinite(allocation.c[i]) &&
                        std::isfinite(allocation.z[i]);
    if (!finite || !(n[i] > 0.0) || (i > 1 && !(n[i] > n[i - 1]))) {
      return false;
    }
  }
  return true;
}

// A copy for study (tests change its bundles); the refinement's tables, a
// pass's scratch, are made afresh.
ModelRun::ModelRun(const ModelRun& other)
    : economy(other.economy),
      given(other.given),
      moneyScale(other.moneyScale),
      model(other.model),
      cdf(other.cdf),
      n(other.n),
      skills(other.skills),
      flatRates(other.flatRates),
      flatTaxResult(other.flatTaxResult),
      flatTax(other.flatTax),
      start(other.start),
      allocation(other.allocation),
      refine(other.refine),
      workspace(other.refine ? std::make_unique<RefineWorkspace>(other.economy, other.model)
                             : nullptr),
      refinement(other.refinement) {}

// A rough estimate: 12 doubles per type, plus two doubles per grid step from gridStart to logMean
// for tabulated skills. When refinement applies, it adds per type 9 moves × (2·balanceLimit + 1)
// balances × 8 bytes × 1.5, and 9 × 8 × 8 bytes. For example, 1000 types with balanceLimit 10 and
// no tabulation give 96 000 + 1000 × (2268 + 576) = 2 940 000 bytes.
double runMemoryBytes(const Economy& economy, bool refine) {
  const double types = economy.typeCount();
  // Skills, two allocations and the copies the report and the checks make.
  double bytes = types * 8.0 * 12.0;
  if (economy.skillsFromDistribution() && economy.skills.quantiles == SkillQuantiles::Tabulated) {
    bytes +=
        8.0 * (economy.skills.logMean - economy.skills.gridStart) / economy.skills.gridStep * 2.0;
  }
  if (refine && refinementDoesNotApply(Model(economy)).empty()) {
    const double balances = 2.0 * economy.refinement.balanceLimit + 1.0;
    // The search's value layers (nine moves by the balances) with their
    // scratch, and the utility tables with their remembered logarithms.
    bytes += types * (9.0 * balances * 8.0 * 1.5 + 9.0 * 8.0 * 8.0);
  }
  return bytes;
}

// Each step needs the one before it: the skills before model.useSkills, and the flat tax before
// the start allocation. allocation starts as a copy of start, so start keeps the flat-tax bundles
// for comparison with the refined schedule.
RunStatus computeModel(ModelRun& tables) {
  tables.skills = skillLevels(tables.economy, tables.n, tables.cdf);
  if (tables.skills.status == SolveStatus::Failed) {
    // notRising tells types that land on the same skill apart from a skill search that found
    // nothing. runFailureMessage words the two differently.
    return tables.skills.notRising ? RunStatus::SkillsDoNotRise : RunStatus::SkillSearchFailed;
  }
  tables.model.useSkills(tables.economy, tables.n);
  if (tables.model.participation) {
    tables.flatTaxResult =
        searchParticipationFlatTax(tables.n, tables.economy, tables.model, tables.flatRates);
  } else {
    tables.flatTaxResult =
        searchLinearTax(tables.n, tables.economy, tables.model, tables.flatRates);
  }
  // An infeasible grid stops the run here, before flatTax or start are set.
  if (tables.flatTaxResult.status == FlatTaxStatus::NoFeasibleRate) {
    return RunStatus::NoFeasibleFlatRate;
  }
  tables.flatTax = tables.flatTaxResult.tax;
  if (tables.model.participation) {
    // The working bundles; those who do not work live on the grant.
    workingBundlesUnderFlatTax(tables.n, tables.flatTax.rate, tables.flatTax.grant, tables.model,
                               tables.start);
  } else {
    startingAllocation(tables.n, tables.flatTax, *tables.model.preferences, tables.start);
  }
  tables.allocation = tables.start;
  // When refine is false, workspace is null, so the run has to end here before refineSchedule.
  if (!tables.refine) {
    tables.refinement.status = RefineStatus::NotRun;
    return RunStatus::Completed;
  }
  // Returns Completed whatever the refinement's status is. A refinement that hit its cap shows up
  // through runWarnings, not as a failure.
  tables.refinement =
      refineSchedule(tables.allocation, tables.n, tables.economy, tables.model, *tables.workspace);
  return RunStatus::Completed;
}

namespace {

// Fewer types than this under a Pareto tail get the warning below.
constexpr int kTailTypes = 10000;

// For example, 0.3 gives "30 %" and 0.123456 gives "12.35 %", four significant digits.
std::string percent(double rate) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.4g %%", rate * 100.0);
  return buffer;
}

}  // namespace

namespace {

// The largest jump of the density at a sharp join said nothing of.
constexpr double kLargestJoinJump = 0.1;

}  // namespace

std::vector<std::string> runWarnings(const ModelRun& tables) {
  std::vector<std::string> warnings;
  // A best rate of zero has no rate below it to look for.
  if (tables.flatTaxResult.status == FlatTaxStatus::OnEdgeOfGrid &&
      !(tables.flatTaxResult.row == 0 && tables.flatTax.rate == 0.0)) {
    // An edge result at row 0 is the lowest rate of the grid; an edge result at any other row is
    // taken as the highest.
    const bool atBottom = tables.flatTaxResult.row == 0;
    warnings.push_back("the best flat rate, " + percent(tables.flatTax.rate) + ", is the " +
                       (atBottom ? "lowest" : "highest") +
                       " rate of the grid: the best flat tax may lie " +
                       (atBottom ? "below flat_tax.rate_from" : "above flat_tax.rate_to") +
                       ", and the refinement starts from this one");
  }
  // The refinement stopped at maxPasses with the step still above its floor. The step is printed
  // with three significant digits.
  if (tables.refinement.status == RefineStatus::PassCapReached) {
    char step[32];
    std::snprintf(step, sizeof step, "%.3g", tables.refinement.step);
    warnings.push_back("the refinement stopped at its cap of " +
                       std::to_string(tables.economy.refinement.maxPasses) +
                       " passes with the step still at " + step +
                       ": small moves still helped, so the schedule is not final; raise "
                       "refinement.max_passes");
  }
  const SkillOptions& skills = tables.economy.skills;
  // bandMiss measures each type's skill against its band's midpoint, in bands. Types off by more
  // than 0.1 are counted, and the largest miss is reported. For example, misses of 0.05, 0.3 and
  // 0.12 count 2 types, with the largest at 0.30.
  if (tables.economy.skillsFromDistribution() && skills.quantiles == SkillQuantiles::Tabulated) {
    int missing = 0;
    double largest = 0.0;
    for (TypeIndex i = 1; i <= skills.types; ++i) {
      const double miss = bandMiss(tables.n[i], i, skills);
      missing += miss > 0.1 ? 1 : 0;
      largest = std::max(largest, miss);
    }
    if (missing > 0) {
      char text[64];
      std::snprintf(text, sizeof text, "%.2f", largest);
      warnings.push_back("the tabulated skills of " + std::to_string(missing) + " of " +
                         std::to_string(skills.types) +
                         " types miss their band's midpoint by more than a tenth of a band (by "
                         "up to " +
                         text + " bands); quantiles = \"exact\" in [skills] places them exactly");
    }
  }
  // A Pareto tail puts much of the top's income on the last few types, each
  // of mass 1/N: the top's figures (its rates, a reform's surplus) still move
  // with N well past the thousands.
  const bool tail = (tables.economy.skillsFromDistribution() && skills.paretoTailIndex > 0.0) ||
                    (tables.economy.skillsFromFile() && skills.tailFrom > 0.0);
  // The tail comes either from the distribution's Pareto index or from the file's tailFrom. The
  // warning is given only below kTailTypes types.
  if (tail && tables.economy.typeCount() < kTailTypes) {
    warnings.push_back("the skills have a Pareto tail and the economy " +
                       std::to_string(tables.economy.typeCount()) +
                       " types: the figures of the top (its marginal rates, a reform's surplus) "
                       "still move with the number of types; --limit gives their limits as the "
                       "types grow");
  }
  // A tail spliced sharply onto a body with a density: the density jumps
  // there, and figures that read it (implied weights, an optimum's rates)
  // spike at the join.
  if (std::fabs(tables.skills.joinJump) > kLargestJoinJump) {
    // The jump is signed, so a joinJump of −0.25 prints "-25 %". Only jumps beyond ±10 % get here.
    char jump[32];
    std::snprintf(jump, sizeof jump, "%+.0f %%", 100.0 * tables.skills.joinJump);
    warnings.push_back(std::string("the density of skills jumps by ") + jump +
                       " where the Pareto tail joins the body: the implied weights and the "
                       "optimum's rates spike there; skills.join_width above 0 joins them "
                       "smoothly");
  }
  // This is the number of refinement passes in which no plan was found.
  if (tables.refinement.passesWithoutPlan > 0) {
    warnings.push_back(std::to_string(tables.refinement.passesWithoutPlan) +
                       " refinement passes found no revenue-neutral plan that keeps "
                       "neighbours from envying each other, and moved nobody");
  }
  return warnings;
}

namespace {

// Where no flat rate is feasible because the revenue required is more than
// any rate of the grid can raise with a grant every type can live with:
// that, with the most any rate raises; "" otherwise.
std::string requirementBeyondReach(const ModelRun& tables) {
  const Economy& economy = tables.economy;
  // Only a positive revenue requirement can be out of reach; zero, a negative value or NaN give
  // "".
  if (!(economy.government.revenuePerType > 0.0)) {
    return "";
  }
  std::optional<double> most;
  double bestRate = 0.0;
  // Every rate of the grid is tried, and the largest revenue is kept with its rate. Rates for
  // which mostRevenue gives no value are skipped.
  for (int k = 0; k < economy.rateCount(); ++k) {
    const double rate = economy.rateAt(k);
    const std::optional<double> revenue =
        mostRevenue(tables.n, rate, *tables.model.preferences, tables.model.masses);
    if (revenue && (!most || *revenue > *most)) {
      most = revenue;
      bestRate = rate;
    }
  }
  const double types = economy.typeCount();
  // The total requiredRevenue() is compared with the most any rate raises. If no rate gave a
  // value, or the requirement is within reach, the cause lies elsewhere and the generic message is
  // used.
  if (!most || !(economy.requiredRevenue() > *most)) {
    return "";
  }
  // The message shows the most per type, dividing by the number of types; snprintf cuts text
  // longer than the buffer.
  char text[160];
  std::snprintf(text, sizeof text,
                "%g per type exceeds the most any flat rate of the grid raises: "
                "about %.4g per type (at a rate of %g %%)",
                economy.government.revenuePerType, *most / types, 100.0 * bestRate);
  return std::string("government.revenue_per_type: ") + text;
}

}  // namespace

// Each failing status gets a message naming the setting to change; Completed, and any value not
// listed, gives "".
std::string runFailureMessage(const ModelRun& tables, RunStatus status) {
  switch (status) {
    case RunStatus::SkillSearchFailed:
      return "the skill level of type " + std::to_string(tables.skills.failedType) +
             " cannot be found: the distribution function on the grid never reaches its "
             "probability (widen the grid with a lower skills.grid_start or a finer "
             "skills.grid_step)";
    case RunStatus::SkillsDoNotRise:
      if (tables.economy.skillsFromFile()) {
        // failedType is the upper type of the pair that shares a skill, so the message names
        // failedType − 1 and failedType.
        return "types " + std::to_string(tables.skills.failedType - 1) + " and " +
               std::to_string(tables.skills.failedType) + " of " +
               std::to_string(tables.economy.typeCount()) +
               " land on the same skill of the file: its distribution has too few distinct "
               "skills (or too heavy a weight on one) for that many equal-mass types; take "
               "fewer skills.types, or leave it out for one type per distinct skill";
      }
      return "types " + std::to_string(tables.skills.failedType - 1) + " and " +
             std::to_string(tables.skills.failedType) +
             " land on the same skill: the tabulated distribution function and its secant "
             "search cannot tell bands this narrow apart; quantiles = \"exact\" in [skills] "
             "places every type at its band's midpoint";
    case RunStatus::NoFeasibleFlatRate:
      // The specific revenue message is used when it applies. Otherwise the generic one lists the
      // three ways a rate can fail.
      if (const std::string beyond = requirementBeyondReach(tables); !beyond.empty()) {
        return beyond;
      }
      return "no flat rate of the grid is feasible: at every rate some type's hours exceed "
             "preferences.max_hours, its consumption falls below preferences.min_consumption, "
             "or no grant balances the budget";
    case RunStatus::Completed:
      break;
  }
  return "";
}

}  // namespace optimal_tax
