// The run: every table of the computation, and the stages in their fixed order.
//
//   skill levels -> best flat tax -> starting allocation -> refinement -> file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "flat_tax/linear_tax_search.hpp"
#include "model/economy.hpp"
#include "model/model.hpp"
#include "model/tables.hpp"
#include "refine/refine_schedule.hpp"
#include "skills/normal_cdf.hpp"
#include "skills/skill_levels.hpp"

namespace optimal_tax {

// Everything the run owns, sized from the economy once, before the first
// stage, and alive for the whole run.
struct ModelRun {
  // The economy in the units it is solved in (model/money_scale.hpp): every
  // stage computes with this one. `given` is the economy as given, and
  // `moneyScale` the S that turns the run's money back into its units.
  Economy economy;
  Economy given;
  double moneyScale = 1.0;
  Model model;  // preferences, criterion, masses and welfare weights, built once
  CdfTable cdf;
  SkillTable n;
  SkillResult skills;
  FlatRateTable flatRates;
  FlatTaxResult flatTaxResult;
  FlatTax flatTax;
  Allocation start;       // the bundles under the best flat tax
  Allocation allocation;  // the refined bundles
  // false: the refinement is not run, its tables not made (asked not to, or
  // it does not apply to the economy: refinementDoesNotApply)
  bool refine = true;
  std::unique_ptr<RefineWorkspace> workspace;
  RefineProgress refinement;

  // The economy must have passed validate(). The refinement runs when asked
  // and when it applies to the economy. Its money is counted in units of
  // its own scale.
  explicit ModelRun(const Economy& economy, bool refine = true);
  // With its model built already (Model(economy), or Model::builtIn() for
  // the built-in economy).
  ModelRun(const Economy& economy, Model model, bool refine = true);
  // A run whose stages were computed elsewhere (the report's, handed to the
  // solver program): the tables as given, the flat tax's bundles and the
  // allocation the optimum starts from; nothing to compute, no refinement
  // tables. The tables must fit the economy (fitsEconomy).
  ModelRun(const Economy& economy, SkillTable skillTable, Allocation flatTaxBundles,
           Allocation finalAllocation, bool refined, FlatTax flatTax = {});
  ModelRun(const ModelRun& other);

 private:
  ModelRun(const Economy& modelUnits, const Economy& given, double scale, bool refine);
};

// Whether tables handed over for the economy hold one finite, positive
// skill and one finite bundle per type, and skills that rise.
bool fitsEconomy(const Economy& economy, const SkillTable& n, const Allocation& start,
                 const Allocation& allocation);

// How a run ended.
enum class RunStatus {
  Completed,           // every stage ran; the refined allocation is the answer
  SkillSearchFailed,   // some type's skill level could not be found
  SkillsDoNotRise,     // two types landed on one skill: the economy cannot tell them apart
  NoFeasibleFlatRate,  // no rate of the grid can be judged: nothing to refine
};

// The memory a run of the economy takes, in bytes, about: its per-type
// tables, the distribution function's grid and, when it refines (asked to,
// and the refinement applies), the refinement's tables (the largest by far:
// about 2 KB a type).
double runMemoryBytes(const Economy& economy, bool refine);

// Runs the computation stages (everything but writing the file) on tables.
// Without refinement the refined allocation is the flat tax's.
RunStatus computeModel(ModelRun& tables);

// What the user should know about a completed run that is not an error: a
// best flat rate on the edge of its grid, a refinement stopped by its pass
// cap, passes that found no admissible plan, a Pareto tail on fewer than
// 10,000 types. Empty for the built-in economy.
std::vector<std::string> runWarnings(const ModelRun& tables);

// One line saying why a run did not complete.
std::string runFailureMessage(const ModelRun& tables, RunStatus status);

}  // namespace optimal_tax
