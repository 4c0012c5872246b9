// The figures that tell how good the refined schedule is.
//
// Welfare is the economy's criterion summed in type order,
// W = sum_i W(ln c_i + beta ln(1 - z_i / n_i)) (for the built-in economy the
// plain sum of utilities); revenue is R = sum_i (z_i - c_i). The incentive
// violation of type i towards type j is U_i(c_j, z_j) - U_i(c_i, z_i), the
// utility type i would gain by taking j's bundle, counted only where that
// bundle is feasible for i: a schedule is incentive compatible when the
// largest violation is at most 0.
#pragma once

#include <string>
#include <vector>

#include "app/run_model.hpp"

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
};

// The criterion summed over the types' own bundles, in type order.
double totalWelfare(const Allocation& allocation, const SkillTable& n, const Economy& economy);

// Sum of z_i - c_i over the types, in type order.
double totalRevenue(const Allocation& allocation);

// Largest U_i(bundle j) - U_i(bundle i) over i != j with |i - j| <= maxDistance,
// among bundles j feasible for type i.
double largestViolation(const Allocation& allocation, const SkillTable& n,
                        const Preferences& preferences, int maxDistance);

// The summary of a completed run.
ScheduleSummary summarize(const RunTables& run);

}  // namespace optimal_tax
