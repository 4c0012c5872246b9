// literal-run: the whole computation in its literal form (the distribution
// function summed afresh for every secant step, every perturbed bundle valued
// afresh in every pass, the literal search with its predecessor records), and
// the same result file as optimal-tax, written into the current directory.
#include <cstdio>
#include <memory>
#include <string>

#include "files/result_file.hpp"
#include "flat_tax/starting_allocation.hpp"
#include "pipeline/model_run.hpp"
#include "refine/literal_refine.hpp"
#include "skills/skill_levels.hpp"

int main() {
  using namespace optimal_tax;
  const Economy economy = Economy::builtIn();
  auto tables = std::make_unique<ModelRun>(economy, Model::builtIn());
  const Model& model = tables->model;
  auto workspace = std::make_unique<LiteralRefineWorkspace>(economy, model);
  literalSkillLevels(economy, tables->n);
  tables->flatTax = searchLinearTax(tables->n, economy, model, tables->flatRates).tax;
  startingAllocation(tables->n, tables->flatTax, *model.preferences, tables->allocation);
  literalRefineSchedule(tables->allocation, tables->n, economy, model, *workspace);
  const WriteOutcome outcome = writeResults(tables->allocation, economy.reportedPairs());
  if (!outcome.ok) {
    std::fprintf(stderr, "literal-run: cannot write %s: %s\n", std::string(kResultFileName).c_str(),
                 outcome.reason.c_str());
    return 1;
  }
  return 0;
}
