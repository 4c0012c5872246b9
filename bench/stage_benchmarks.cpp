// Timings of each stage of the run, each in the program's form and, where it
// has one, in its literal form.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "flat_tax/starting_allocation.hpp"
#include "model/schedule_measures.hpp"
#include "pipeline/model_run.hpp"
#include "refine/literal_refine.hpp"
#include "refine/literal_search.hpp"
#include "schedule/best_simple_schedule.hpp"
#include "skills/skill_levels.hpp"
#include "solver/bordered_band_system.hpp"
#include "solver/frontal_ldlt.hpp"
#include "solver/nonlinear_solver.hpp"
#include "solver/relaxation_interior_point.hpp"
#include "solver/solve_optimum.hpp"

namespace optimal_tax {
namespace {

// The built-in economy up to the starting allocation, computed once.
const Economy kBuiltIn = Economy::builtIn();
const Model kModel = Model::builtIn();
const Valuation kValuation(kModel);
const double kInitialStep = kBuiltIn.refinement.initialStep;

const ModelRun& startingPoint() {
  static const std::unique_ptr<ModelRun> tables = [] {
    auto computed = std::make_unique<ModelRun>(kBuiltIn);
    skillLevels(kBuiltIn, computed->n, computed->cdf);
    computed->flatTax = searchLinearTax(computed->n, kBuiltIn, kModel, computed->flatRates).tax;
    startingAllocation(computed->n, computed->flatTax, *kModel.preferences, computed->start);
    return computed;
  }();
  return *tables;
}

void skillLevelsBenchmark(benchmark::State& state) {
  auto cdf = std::make_unique<CdfTable>();
  SkillTable n = perType(kBuiltIn.typeCount());
  for (auto _ : state) {
    skillLevels(kBuiltIn, n, *cdf);
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(skillLevelsBenchmark)->Name("skill levels");

void literalSkillLevelsBenchmark(benchmark::State& state) {
  SkillTable n = perType(kBuiltIn.typeCount());
  for (auto _ : state) {
    literalSkillLevels(kBuiltIn, n);
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(literalSkillLevelsBenchmark)->Name("skill levels (literal)");

void flatTaxBenchmark(benchmark::State& state) {
  const SkillTable& n = startingPoint().n;
  FlatRateTable rows(static_cast<std::size_t>(kBuiltIn.rateCount()));
  for (auto _ : state) {
    benchmark::DoNotOptimize(searchLinearTax(n, kBuiltIn, kModel, rows));
  }
}
BENCHMARK(flatTaxBenchmark)->Name("flat-tax search");

void utilityTablesBenchmark(benchmark::State& state) {
  const ModelRun& start = startingPoint();
  auto utilities = std::make_unique<UtilityTables>(kBuiltIn.typeCount(), kValuation);
  for (auto _ : state) {
    buildUtilityTables(start.start, start.n, kInitialStep, kValuation, *utilities);
    benchmark::DoNotOptimize(utilities->own);
  }
}
BENCHMARK(utilityTablesBenchmark)->Name("utility tables");

void literalUtilityTablesBenchmark(benchmark::State& state) {
  const ModelRun& start = startingPoint();
  auto utilities = std::make_unique<UtilityTables>(kBuiltIn.typeCount(), kValuation);
  for (auto _ : state) {
    literalBuildUtilityTables(start.start, start.n, kInitialStep, kValuation, *utilities);
    benchmark::DoNotOptimize(utilities->own);
  }
}
BENCHMARK(literalUtilityTablesBenchmark)->Name("utility tables (literal)");

// One whole search over all 99 layers and the recovery of its plan.
void perturbationSearchBenchmark(benchmark::State& state) {
  const ModelRun& start = startingPoint();
  auto utilities = std::make_unique<UtilityTables>(kBuiltIn.typeCount(), kValuation);
  auto search =
      std::make_unique<ForwardTables>(kBuiltIn.typeCount(), kBuiltIn.refinement.balanceLimit);
  MovePlan plan(kBuiltIn.typeCount());
  buildUtilityTables(start.start, start.n, kInitialStep, kValuation, *utilities);
  for (auto _ : state) {
    searchPerturbations(*utilities, *search);
    recoverPlan(*utilities, *search, plan);
    benchmark::DoNotOptimize(plan);
  }
}
BENCHMARK(perturbationSearchBenchmark)->Name("perturbation search");

void literalPerturbationSearchBenchmark(benchmark::State& state) {
  const ModelRun& start = startingPoint();
  auto utilities = std::make_unique<UtilityTables>(kBuiltIn.typeCount(), kValuation);
  auto search =
      std::make_unique<SearchTables>(kBuiltIn.typeCount(), kBuiltIn.refinement.balanceLimit);
  MovePlan plan(kBuiltIn.typeCount());
  buildUtilityTables(start.start, start.n, kInitialStep, kValuation, *utilities);
  for (auto _ : state) {
    literalSearchPerturbations(*utilities, *search);
    recoverPlanFromRecords(*search, plan);
    benchmark::DoNotOptimize(plan);
  }
}
BENCHMARK(literalPerturbationSearchBenchmark)->Name("perturbation search (literal)");

void wholeRunBenchmark(benchmark::State& state) {
  auto tables = std::make_unique<ModelRun>(kBuiltIn);
  for (auto _ : state) {
    computeModel(*tables);
    benchmark::DoNotOptimize(tables->allocation);
  }
}
BENCHMARK(wholeRunBenchmark)->Name("whole run")->Unit(benchmark::kMillisecond);

void literalWholeRunBenchmark(benchmark::State& state) {
  auto tables = std::make_unique<ModelRun>(kBuiltIn);
  auto workspace = std::make_unique<LiteralRefineWorkspace>(kBuiltIn, kModel);
  for (auto _ : state) {
    literalSkillLevels(kBuiltIn, tables->n);
    tables->flatTax = searchLinearTax(tables->n, kBuiltIn, kModel, tables->flatRates).tax;
    startingAllocation(tables->n, tables->flatTax, *kModel.preferences, tables->allocation);
    literalRefineSchedule(tables->allocation, tables->n, kBuiltIn, kModel, *workspace);
    benchmark::DoNotOptimize(tables->allocation);
  }
}
BENCHMARK(literalWholeRunBenchmark)->Name("whole run (literal)")->Unit(benchmark::kMillisecond);

// The optimum of the same problem solved directly, from the refined
// allocation: one solve of the second-best problem, as the report makes it
// (the convex relaxation) and in full (its fallback).
ScheduleProblem builtInProblem(const ModelRun& run) {
  return scheduleProblemOf(run, true);
}

void relaxedSecondBestBenchmark(benchmark::State& state) {
  auto run = std::make_unique<ModelRun>(kBuiltIn);
  computeModel(*run);
  const ScheduleProblem problem = builtInProblem(*run);
  for (auto _ : state) {
    benchmark::DoNotOptimize(solveRelaxedScheduleProblem(problem, run->allocation));
  }
}
BENCHMARK(relaxedSecondBestBenchmark)
    ->Name("optimum, one solve of the convex relaxation")
    ->Unit(benchmark::kMillisecond);

void secondBestBenchmark(benchmark::State& state) {
  auto run = std::make_unique<ModelRun>(kBuiltIn);
  computeModel(*run);
  const ScheduleProblem problem = builtInProblem(*run);
  for (auto _ : state) {
    benchmark::DoNotOptimize(solveScheduleProblem(problem, run->allocation));
  }
}
BENCHMARK(secondBestBenchmark)
    ->Name("optimum, one solve of the full problem")
    ->Unit(benchmark::kMillisecond);

// All the report solves: the second-best (the relaxation, certified) and the
// first-best.
void optimumReportBenchmark(benchmark::State& state) {
  auto run = std::make_unique<ModelRun>(kBuiltIn);
  computeModel(*run);
  for (auto _ : state) {
    benchmark::DoNotOptimize(solveOptimum(*run));
  }
}
BENCHMARK(optimumReportBenchmark)
    ->Name("optimum and first-best, as the report solves them")
    ->Unit(benchmark::kMillisecond);

// The floor every optimum is measured against (the "floor unit"): one
// banded LDL^T factorisation of the relaxation's Newton (KKT) system at N
// types and two solves with it. With each type's unknowns interleaved (its
// level, income and the multipliers of its downward and rising rows) the
// system is quasi-definite with half-bandwidth 6, and the budget is its one
// border. The entries are fixed numbers of the right signs: the cost of a
// factorisation without pivoting does not depend on them.
void floorUnitBenchmark(benchmark::State& state) {
  const int types = static_cast<int>(state.range(0));
  const int size = 4 * types;
  BorderedBandSystem system(size, 6, 1);
  for (int i = 0; i < size; ++i) {
    const bool primal = i % 4 < 2;
    system.band().lower(i, i) = primal ? 4.0 : -4.0;
    for (int j = std::max(0, i - 6); j < i; ++j) {
      system.band().lower(i, j) = 0.1 / (1.0 + i - j);
    }
    system.border(0)[i] = primal ? 1e-3 : 0.0;
  }
  system.corner(0, 0) = -1.0;
  std::vector<double> u(static_cast<std::size_t>(size), 1.0);
  std::vector<double> v(1, 1.0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(system.factorise());
    system.solve(u, v);
    system.solve(u, v);
    benchmark::DoNotOptimize(u.data());
  }
}
BENCHMARK(floorUnitBenchmark)
    ->Name("floor unit: banded factorisation and two solves")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

// The floor unit's band factorised with threshold pivoting in a sliding
// front (solver/frontal_ldlt.hpp), as the band solver does where the
// band's own order fails the pivot threshold: its cost over the floor
// unit's where no pivot needs to wait, and where the multipliers'
// diagonals are near zero, so that some pivots wait for a partner (the
// counters say how many).
void pivotedBandBenchmark(benchmark::State& state) {
  const int types = static_cast<int>(state.range(0));
  const bool nearZeroDiagonals = state.range(1) != 0;
  const int size = 4 * types;
  SymmetricBandMatrix band(size, 6);
  for (int i = 0; i < size; ++i) {
    const bool primal = i % 4 < 2;
    band.lower(i, i) = primal ? 4.0 : nearZeroDiagonals ? -1e-12 : -4.0;
    for (int j = std::max(0, i - 6); j < i; ++j) {
      band.lower(i, j) = 0.1 / (1.0 + i - j);
    }
  }
  std::vector<double> u(static_cast<std::size_t>(size), 1.0);
  FrontalLdlt factor;
  for (auto _ : state) {
    benchmark::DoNotOptimize(factor.factorise(band, 0.1));
    factor.solve(u);
    factor.solve(u);
    benchmark::DoNotOptimize(u.data());
  }
  state.counters["2x2 pivots"] = factor.twoByTwoPivots();
  state.counters["waited"] = factor.delayedPivots();
}
BENCHMARK(pivotedBandBenchmark)
    ->Name("floor unit's band with threshold pivoting (types, near-zero diagonals)")
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);

// The relaxation at N types of the built-in economy with exact quantiles,
// from the flat-tax allocation, by the method with banded Newton systems:
// to be read in floor units of the same N.
void bandedRelaxationBenchmark(benchmark::State& state) {
  Economy economy = kBuiltIn;
  economy.skills.types = static_cast<int>(state.range(0));
  economy.skills.quantiles = SkillQuantiles::Exact;
  auto run = std::make_unique<ModelRun>(economy, false);
  computeModel(*run);
  const ScheduleProblem problem = builtInProblem(*run);
  for (auto _ : state) {
    benchmark::DoNotOptimize(solveRelaxationByInteriorPoint(problem, run->allocation));
  }
}
BENCHMARK(bandedRelaxationBenchmark)
    ->Name("optimum, the relaxation by banded Newton systems")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

// The best three-bracket schedule of an economy of exact skills on one
// thread, against evaluating a schedule in force of that size as the
// report does (its answer's rates and thresholds from a grant of 0,
// balanced): how many such evaluations each of its searches costs.
void bestBracketsBenchmark(benchmark::State& state) {
  Economy economy = kBuiltIn;
  economy.skills.types = static_cast<int>(state.range(0));
  economy.skills.quantiles = SkillQuantiles::Exact;
  auto run = std::make_unique<ModelRun>(economy, false);
  computeModel(*run);
  BestScheduleProblem problem;
  problem.n = &run->n;
  problem.model = &run->model;
  problem.limits = economy.reform;
  problem.referenceIncomes = run->start.z;
  problem.flatRate = run->flatTax.rate;
  BestScheduleSettings settings;
  settings.threads = 1;
  SimpleForm form;
  form.text = "brackets:3";
  form.brackets = 3;
  BestSchedule found;
  double searchSeconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    found = findBestSchedule(form, problem, {}, settings);
    searchSeconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  ScheduleOptions inForce = found.schedule;
  inForce.grant = 0.0;
  inForce.balance = ScheduleBalance::Grant;
  constexpr int kEvaluations = 20;
  const auto start = std::chrono::steady_clock::now();
  int choicePasses = 0;
  for (int k = 0; k < kEvaluations; ++k) {
    choicePasses = evaluateSchedule(inForce, run->n, run->model, 0.0).choicePasses;
  }
  const double evaluationSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
      kEvaluations;
  const double perSearch = searchSeconds / static_cast<double>(state.iterations()) / found.searches;
  state.counters["searches"] = found.searches;
  state.counters["passes per search"] = static_cast<double>(found.passes) / found.searches;
  state.counters["passes per evaluation"] = choicePasses;
  state.counters["evaluations per search"] = perSearch / evaluationSeconds;
}
BENCHMARK(bestBracketsBenchmark)
    ->Name("best three brackets, one thread")
    ->Arg(10000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace optimal_tax
