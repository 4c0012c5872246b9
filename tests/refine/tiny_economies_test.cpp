// A catalogue of tiny economies on which the best plan of a pass is known:
// with 2 to 4 types there are at most 9^4 = 6,561 move plans, few enough to
// value every one. The search's plan must be the best of them under the same
// constraints (revenue neutral, every running balance within the limit, no
// neighbour strictly preferring the other's moved bundle, every moved bundle
// feasible) and the same tie rule.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "pipeline/model_run.hpp"
#include "support/search_fixtures.hpp"
#include "support/search_forms.hpp"

namespace optimal_tax {
namespace {

using testing::SearchForm;
using testing::SearchResults;

// One plan: every type's move as an index 0..8 (a outer, b inner), with the
// values the tie rule compares.
struct Plan {
  std::vector<int> move;        // [1..N]
  std::vector<double> partial;  // [1..N]: welfare of types 1..i, summed as the search sums
};

int consumptionMove(int index) {
  return index / 3 - 1;
}
int incomeMove(int index) {
  return index % 3 - 1;
}

// The plan with the given moves, if it is admissible.
std::optional<Plan> admissiblePlan(const UtilityTables& u, int balanceLimit,
                                   const std::vector<int>& move) {
  const int n = u.typeCount();
  Plan plan{move, std::vector<double>(static_cast<std::size_t>(n) + 1)};
  int balance = 0;
  for (TypeIndex i = 1; i <= n; ++i) {
    const int a = move[i] / 3;
    const int b = move[i] % 3;
    balance += incomeMove(move[i]) - consumptionMove(move[i]);
    if ((i < n && (balance < -balanceLimit || balance > balanceLimit)) ||
        (i == n && balance != 0)) {
      return std::nullopt;
    }
    if (u.own[i][a][b] == kInfeasible) {
      return std::nullopt;
    }
    if (i > 1) {
      const int a0 = move[i - 1] / 3;
      const int b0 = move[i - 1] % 3;
      if (u.own[i][a][b] < u.upper[i - 1][a0][b0] || u.own[i - 1][a0][b0] < u.lower[i][a][b]) {
        return std::nullopt;
      }
    }
    const double w = u.objective()[i][a][b];
    plan.partial[i] = i == 1 ? w : w + plan.partial[i - 1];
  }
  return plan;
}

// The search's tie rule: the best total; then the first move of the top type
// in scan order; then, below it, the best partial welfare and the first move;
// and so on down to type 1.
bool searchPrefers(const Plan& x, const Plan& y) {
  const int n = static_cast<int>(x.move.size()) - 1;
  for (TypeIndex i = n; i >= 1; --i) {
    if (x.partial[i] != y.partial[i]) {
      return x.partial[i] > y.partial[i];
    }
    if (x.move[i] != y.move[i]) {
      return x.move[i] < y.move[i];
    }
  }
  return false;
}

std::optional<Plan> bruteForceBest(const UtilityTables& u, int balanceLimit) {
  const int n = u.typeCount();
  std::vector<int> move(static_cast<std::size_t>(n) + 1, 0);
  std::optional<Plan> best;
  std::function<void(int)> enumerate = [&](TypeIndex i) {
    if (i > n) {
      const std::optional<Plan> plan = admissiblePlan(u, balanceLimit, move);
      if (plan && (!best || searchPrefers(*plan, *best))) {
        best = plan;
      }
      return;
    }
    for (int m = 0; m < 9; ++m) {
      move[i] = m;
      enumerate(i + 1);
    }
  };
  enumerate(1);
  return best;
}

// One entry of the catalogue: an economy, the allocation a pass starts from,
// and the step.
struct TinyEconomy {
  std::string name;
  Economy economy;
  std::function<void(const ModelRun&, Allocation&)> allocation;
  double step;
};

Economy withLevels(std::vector<double> levels) {
  Economy economy;
  economy.skills.levels = std::move(levels);
  return economy;
}

void expectSearchFindsTheBestPlan(const TinyEconomy& tiny) {
  SCOPED_TRACE(tiny.name);
  ASSERT_FALSE(tiny.economy.validate().has_value());
  ModelRun run(tiny.economy);
  ASSERT_EQ(computeModel(run), RunStatus::Completed);
  Allocation x = run.start;
  tiny.allocation(run, x);
  const int n = tiny.economy.typeCount();
  const int limit = tiny.economy.refinement.balanceLimit;
  const Valuation valuation(run.model);
  UtilityTables utilities(n, valuation);
  buildUtilityTables(x, run.n, tiny.step, valuation, utilities);
  const std::optional<Plan> best = bruteForceBest(utilities, limit);
  for (SearchForm form : {SearchForm::Program, SearchForm::Literal}) {
    SearchResults search(form, n, limit);
    search.search(utilities);
    MovePlan plan(n);
    search.plan(plan);
    for (TypeIndex i = 1; i <= n; ++i) {
      const int expected = best ? best->move[i] : 4;  // the zero plan when none is admissible
      EXPECT_EQ(plan.consumptionMove[i], consumptionMove(expected)) << "type " << i;
      EXPECT_EQ(plan.incomeMove[i], incomeMove(expected)) << "type " << i;
    }
    if (best) {
      double finalBest = kInfeasible;
      for (int a = -1; a <= 1; ++a) {
        for (int b = -1; b <= 1; ++b) {
          finalBest = finalBest < search.finalValue(a, b) ? search.finalValue(a, b) : finalBest;
        }
      }
      EXPECT_EQ(finalBest, best->partial[n]) << "the best plan's welfare, bit for bit";
    }
  }
}

// Moves every bundle by random whole steps, so that incentive constraints
// bind or break and some moved bundles become infeasible.
std::function<void(const ModelRun&, Allocation&)> shaken(unsigned seed, int reach, double step) {
  return [=](const ModelRun&, Allocation& x) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> shift(-reach, reach);
    for (TypeIndex i = 1; i <= x.typeCount(); ++i) {
      x.c[i] = movedBy(shift(random), step, x.c[i]);
      x.z[i] = movedBy(shift(random), step, x.z[i]);
    }
  };
}

const auto kFlatTax = [](const ModelRun&, Allocation&) {};
const auto kRefined = [](const ModelRun& run, Allocation& x) { x = run.allocation; };

std::vector<TinyEconomy> catalogue() {
  Economy averse = withLevels({0.6, 1.0, 1.7});
  averse.welfare = WelfareOptions{WelfareCriterion::InequalityAverse, 4.0, {}};
  Economy narrow = withLevels({0.5, 0.9, 1.3, 2.0});
  narrow.refinement.balanceLimit = 1;
  Economy lazy = withLevels({0.8, 1.1, 1.6});
  lazy.preferences.leisureWeight = 2.5;
  Economy taxing = withLevels({0.7, 1.2, 1.9, 2.8});
  taxing.government.revenuePerType = 0.1;
  // Isoelastic preferences: log consumption, a curvature above it, and
  // quasi-linear; hours may exceed a day's share.
  auto isoelastic = [](std::vector<double> levels, double curvature, double elasticity) {
    Economy economy = withLevels(std::move(levels));
    economy.preferences.form = PreferenceForm::Isoelastic;
    economy.preferences.consumptionCurvature = curvature;
    economy.preferences.labourElasticity = elasticity;
    economy.preferences.maxHours = 3.0;
    return economy;
  };
  const Economy isoLog = isoelastic({0.6, 1.0, 1.7}, 1.0, 0.5);
  const Economy isoCurved = isoelastic({0.5, 0.9, 1.3, 2.0}, 2.0, 0.3);
  Economy isoLinear = isoelastic({0.7, 1.2, 1.9}, 0.0, 1.0);
  isoLinear.flatTax.rateFrom = 0.0;
  Economy isoAverse = isoelastic({0.6, 1.1, 2.4}, 1.5, 0.8);
  isoAverse.welfare = WelfareOptions{WelfareCriterion::InequalityAverse, 2.0, {}};
  // Social weights, one of them zero: that type's moves are worth nothing
  // to the government but still bound by its incentives.
  Economy weighted = withLevels({0.5, 1.0, 2.0});
  weighted.welfare = WelfareOptions{WelfareCriterion::Weighted, 1.0, {2.0, 1.0, 0.0}};
  Economy tight = withLevels({0.3, 0.31});
  tight.preferences.maxHours = 0.45;  // a step up in income crosses the hours limit
  return {
      {"two types at the flat tax", withLevels({0.5, 2.0}), kFlatTax, 0.01},
      {"two types refined: nothing helps at the last step", withLevels({0.5, 2.0}), kRefined,
       0.001 / 128},
      {"two close types near their hours limit", tight, kFlatTax, 0.02},
      {"three types at the flat tax", withLevels({0.5, 1.0, 2.0}), kFlatTax, 0.005},
      {"three types shaken", withLevels({0.5, 1.0, 2.0}), shaken(3, 3, 0.005), 0.005},
      {"three types, inequality-averse", averse, kFlatTax, 0.01},
      {"three types, inequality-averse, shaken", averse, shaken(11, 2, 0.01), 0.01},
      {"three types who value leisure more", lazy, shaken(5, 2, 0.004), 0.004},
      {"four types, balance limit 1", narrow, kFlatTax, 0.01},
      {"four types, balance limit 1, shaken", narrow, shaken(17, 3, 0.01), 0.01},
      {"four types with a revenue requirement", taxing, kFlatTax, 0.02},
      {"four types with a revenue requirement, shaken", taxing, shaken(23, 4, 0.02), 0.02},
      {"four types, a coarse step", withLevels({0.4, 0.7, 1.2, 2.5}), kFlatTax, 0.05},
      {"four types refined", withLevels({0.4, 0.7, 1.2, 2.5}), kRefined, 0.001},
      {"isoelastic, log consumption, at the flat tax", isoLog, kFlatTax, 0.01},
      {"isoelastic, log consumption, shaken", isoLog, shaken(29, 3, 0.01), 0.01},
      {"isoelastic, curvature 2, four types shaken", isoCurved, shaken(31, 2, 0.005), 0.005},
      {"isoelastic, quasi-linear, shaken", isoLinear, shaken(37, 3, 0.01), 0.01},
      {"isoelastic, inequality-averse, refined", isoAverse, kRefined, 0.001},
      {"three types of social weight 2, 1 and 0, shaken", weighted, shaken(41, 3, 0.01), 0.01},
      {"three types of social weight 2, 1 and 0, refined", weighted, kRefined, 0.001},
  };
}

TEST(TinyEconomies, OnePassFindsTheBestOfAllMovePlans) {
  for (const TinyEconomy& tiny : catalogue()) {
    expectSearchFindsTheBestPlan(tiny);
  }
}

TEST(TinyEconomies, TiesAreBrokenAsTheSearchBreaksThem) {
  // Every bundle worth exactly -1 to its own type and nothing to the others:
  // all revenue-neutral plans tie, so only the tie rule picks one.
  for (int n : {2, 3, 4}) {
    auto utilities = testing::uniformUtilities(-1.0, n);
    const std::optional<Plan> best = bruteForceBest(*utilities, 10);
    ASSERT_TRUE(best.has_value());
    for (SearchForm form : {SearchForm::Program, SearchForm::Literal}) {
      SearchResults search(form, n, 10);
      search.search(*utilities);
      MovePlan plan(n);
      search.plan(plan);
      for (TypeIndex i = 1; i <= n; ++i) {
        EXPECT_EQ(plan.consumptionMove[i], consumptionMove(best->move[i])) << n << " types, " << i;
        EXPECT_EQ(plan.incomeMove[i], incomeMove(best->move[i])) << n << " types, " << i;
      }
    }
  }
}

}  // namespace
}  // namespace optimal_tax
