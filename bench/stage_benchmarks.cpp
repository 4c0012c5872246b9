// Timings of each stage of the run, each in the program's form and, where it
// has one, in its literal form.
#include <benchmark/benchmark.h>

#include <memory>

#include "app/run_model.hpp"
#include "flat_tax/starting_allocation.hpp"
#include "refine/literal_refine.hpp"
#include "refine/literal_search.hpp"
#include "skills/skill_levels.hpp"

namespace optimal_tax {
namespace {

// The built-in economy up to the starting allocation, computed once.
const RunTables& startingPoint() {
  static const std::unique_ptr<RunTables> tables = [] {
    auto computed = std::make_unique<RunTables>();
    skillLevels(computed->n, computed->cdf);
    computed->flatTax = searchLinearTax(computed->n, computed->flatRates);
    startingAllocation(computed->n, computed->flatTax, computed->start);
    return computed;
  }();
  return *tables;
}

void skillLevelsBenchmark(benchmark::State& state) {
  auto cdf = std::make_unique<CdfTable>();
  SkillTable n{};
  for (auto _ : state) {
    skillLevels(n, *cdf);
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(skillLevelsBenchmark)->Name("skill levels");

void literalSkillLevelsBenchmark(benchmark::State& state) {
  SkillTable n{};
  for (auto _ : state) {
    literalSkillLevels(n);
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(literalSkillLevelsBenchmark)->Name("skill levels (literal)");

void flatTaxBenchmark(benchmark::State& state) {
  const SkillTable& n = startingPoint().n;
  FlatRateTable rows{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(searchLinearTax(n, rows));
  }
}
BENCHMARK(flatTaxBenchmark)->Name("flat-tax search");

void utilityTablesBenchmark(benchmark::State& state) {
  const RunTables& start = startingPoint();
  auto utilities = std::make_unique<UtilityTables>();
  for (auto _ : state) {
    buildUtilityTables(start.start, start.n, kInitialStep, *utilities);
    benchmark::DoNotOptimize(utilities->own);
  }
}
BENCHMARK(utilityTablesBenchmark)->Name("utility tables");

void literalUtilityTablesBenchmark(benchmark::State& state) {
  const RunTables& start = startingPoint();
  auto utilities = std::make_unique<UtilityTables>();
  for (auto _ : state) {
    literalBuildUtilityTables(start.start, start.n, kInitialStep, *utilities);
    benchmark::DoNotOptimize(utilities->own);
  }
}
BENCHMARK(literalUtilityTablesBenchmark)->Name("utility tables (literal)");

// One whole search over all 99 layers and the recovery of its plan.
void perturbationSearchBenchmark(benchmark::State& state) {
  const RunTables& start = startingPoint();
  auto utilities = std::make_unique<UtilityTables>();
  auto search = std::make_unique<ForwardTables>();
  MovePlan plan;
  buildUtilityTables(start.start, start.n, kInitialStep, *utilities);
  prepareForwardTables(*search);
  for (auto _ : state) {
    searchPerturbations(*utilities, *search);
    recoverPlan(*utilities, *search, plan);
    benchmark::DoNotOptimize(plan);
  }
}
BENCHMARK(perturbationSearchBenchmark)->Name("perturbation search");

void literalPerturbationSearchBenchmark(benchmark::State& state) {
  const RunTables& start = startingPoint();
  auto utilities = std::make_unique<UtilityTables>();
  auto search = std::make_unique<SearchTables>();
  MovePlan plan;
  buildUtilityTables(start.start, start.n, kInitialStep, *utilities);
  for (auto _ : state) {
    literalSearchPerturbations(*utilities, *search);
    recoverPlanFromRecords(*search, plan);
    benchmark::DoNotOptimize(plan);
  }
}
BENCHMARK(literalPerturbationSearchBenchmark)->Name("perturbation search (literal)");

void wholeRunBenchmark(benchmark::State& state) {
  auto tables = std::make_unique<RunTables>();
  for (auto _ : state) {
    computeModel(*tables);
    benchmark::DoNotOptimize(tables->allocation);
  }
}
BENCHMARK(wholeRunBenchmark)->Name("whole run")->Unit(benchmark::kMillisecond);

void literalWholeRunBenchmark(benchmark::State& state) {
  auto tables = std::make_unique<RunTables>();
  auto workspace = std::make_unique<LiteralRefineWorkspace>();
  for (auto _ : state) {
    literalSkillLevels(tables->n);
    tables->flatTax = searchLinearTax(tables->n, tables->flatRates);
    startingAllocation(tables->n, tables->flatTax, tables->allocation);
    literalRefineSchedule(tables->allocation, tables->n, *workspace);
    benchmark::DoNotOptimize(tables->allocation);
  }
}
BENCHMARK(literalWholeRunBenchmark)->Name("whole run (literal)")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace optimal_tax
