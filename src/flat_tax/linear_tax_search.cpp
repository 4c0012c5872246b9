#include "flat_tax/linear_tax_search.hpp"

#include <cmath>

#include "flat_tax/flat_tax_choice.hpp"
#include "flat_tax/grant.hpp"
#include "flat_tax/rates_on_threads.hpp"

namespace optimal_tax {

namespace {

// Rows first..end-1 of the grid, one after another, with one set of choices.
// Rows first..end-1, the workers' choices made into `choices` (sized for
// the types): every row fills it whole before it reads it.
void evaluateFlatRateRows(const SkillTable& n, const Economy& economy, const Model& model,
                          FlatRateTable& rows, int first, int end, LinearBudgetChoices& choices) {
  const Preferences& preferences = *model.preferences;
  for (int k = first; k < end; ++k) {
    FlatRateRow& row = rows[static_cast<std::size_t>(k)];
    row.rate = economy.rateAt(k);
    const GrantResult grant =
        solveGrant(n, row.rate, preferences, economy.requiredRevenue(), model.masses, choices);
    row.grant = grant.grant;
    row.grantIterations = grant.iterations;
    row.grantStatus = grant.status;
    if (grant.status != SolveStatus::Failed) {
      preferences.chooseOnLinearBudget(row.rate, row.grant, n, choices);
    }
    row.feasible = grant.status != SolveStatus::Failed && flatTaxFeasible(choices, preferences);
    row.welfare = row.feasible ? flatTaxWelfare(choices, model) : 0.0;
    row.feasible = row.feasible && std::isfinite(row.welfare);
  }
}

}  // namespace

void evaluateFlatRates(const SkillTable& n, const Economy& economy, const Model& model,
                       FlatRateTable& rows, int threads) {
  threads =
      threads > 0 ? threads : rateThreads(static_cast<int>(n.size()) - 1, economy.rateCount());
  const int types = static_cast<int>(n.size()) - 1;
  if (threads == 1) {
    LinearBudgetChoices choices(types);
    evaluateFlatRateRows(n, economy, model, rows, 0, economy.rateCount(), choices);
    return;
  }
  // A row to a call; each thread's choices its own, sized on its first row
  // (zero-filling a table for every rate was most of a grid's memory
  // traffic at a million types).
  std::vector<LinearBudgetChoices> scratch(static_cast<std::size_t>(threads));
  forEachRate(economy.rateCount(), threads, [&](int k, int worker) {
    LinearBudgetChoices& choices = scratch[static_cast<std::size_t>(worker)];
    if (choices.typeCount() != types) {
      choices = LinearBudgetChoices(types);
    }
    evaluateFlatRateRows(n, economy, model, rows, k, k + 1, choices);
  });
}

int chooseFlatRate(const FlatRateTable& rows) {
  int chosen = -1;
  for (int k = 0; k < static_cast<int>(rows.size()); ++k) {
    const FlatRateRow& row = rows[static_cast<std::size_t>(k)];
    if (row.feasible &&
        (chosen < 0 || rows[static_cast<std::size_t>(chosen)].welfare < row.welfare)) {
      chosen = k;
    }
  }
  return chosen;
}

FlatTaxResult chosenFlatTax(const FlatRateTable& rows) {
  FlatTaxResult result;
  result.row = chooseFlatRate(rows);
  if (result.row < 0) {
    result.status = FlatTaxStatus::NoFeasibleRate;
    return result;
  }
  const FlatRateRow& chosen = rows[static_cast<std::size_t>(result.row)];
  result.tax = FlatTax{chosen.rate, chosen.grant, chosen.welfare};
  const bool onEdge = result.row == 0 || result.row == static_cast<int>(rows.size()) - 1;
  result.status = rows.size() > 1 && onEdge ? FlatTaxStatus::OnEdgeOfGrid : FlatTaxStatus::Chosen;
  return result;
}

FlatTaxResult searchLinearTax(const SkillTable& n, const Economy& economy, const Model& model,
                              FlatRateTable& rows) {
  evaluateFlatRates(n, economy, model, rows);
  FlatTaxResult result = chosenFlatTax(rows);
  if (result.row < 0) {
    return result;
  }
  const FlatRateRow& chosen = rows[static_cast<std::size_t>(result.row)];
  // The chosen rate's grant, balanced to rounding where the secant search
  // stopped short of the budget.
  const double balanced = balanceGrant(n, chosen.rate, *model.preferences,
                                       economy.requiredRevenue(), chosen.grant, model.masses);
  if (balanced != chosen.grant) {
    const LinearBudgetChoices choices =
        choicesUnderFlatTax(n, chosen.rate, balanced, *model.preferences);
    if (flatTaxFeasible(choices, *model.preferences)) {
      result.tax = FlatTax{chosen.rate, balanced, flatTaxWelfare(choices, model)};
    }
  }
  return result;
}

}  // namespace optimal_tax
