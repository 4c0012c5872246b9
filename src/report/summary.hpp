// The figures that tell how good the refined schedule is: welfare, revenue
// and incentive violations (model/schedule_measures.hpp) of the flat tax and
// the refined schedule.
#pragma once

#include <string>
#include <vector>

#include "model/schedule_measures.hpp"
#include "optimum/optimum_result.hpp"
#include "pipeline/model_run.hpp"

namespace optimal_tax {

struct ScheduleSummary {
  Economy economy;
  int typeCount = 0;
  double flatRate = 0.0;
  double flatGrant = 0.0;
  double flatWelfare = 0.0;
  double refinedWelfare = 0.0;
  double welfareGain = 0.0;
  int passes = 0;
  double finalStep = 0.0;
  bool refinementConverged = true;
  double requiredRevenue = 0.0;
  double revenueBefore = 0.0;
  double revenueAfter = 0.0;
  double neighbourViolation = 0.0;  // largest over pairs (i, i +/- 1)
  double anyViolation = 0.0;        // largest over all pairs i != j
  bool incomeRises = false;         // z_i < z_{i+1} for every i
  int resultRows = 0;               // rows of the result file
  int reportedPairs = 0;            // pairs the result file considers
  std::vector<std::string> warnings;

  // The optimum of the same problem and the first-best bound, when solved.
  bool optimumSolved = false;  // asked for (not --no-optimum)
  OptimumStatus optimumStatus = OptimumStatus::SolverFailed;
  std::string optimumSolverStatus;
  std::string optimumStart;
  bool optimumGlobal = false;  // certified: no schedule does better
  double optimumWelfare = 0.0;
  double shareOfGainReached = 0.0;
  double optimumViolation = 0.0;
  double budgetMultiplier = 0.0;
  std::vector<std::pair<TypeIndex, TypeIndex>> bunchedGroups;
  bool firstBestSolved = false;
  std::string firstBestSolverStatus;
  double firstBestWelfare = 0.0;
};

// The summary of a completed run, with the optimum when it was solved.
ScheduleSummary summarize(const ModelRun& run, const OptimumReport* optimum = nullptr);

}  // namespace optimal_tax
