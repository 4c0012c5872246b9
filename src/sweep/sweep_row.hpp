// One value of a sweep: what its run and its optimum came to, summarised
// from the solver program's answer for the table, the CSV and the chart.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/economy.hpp"
#include "protocol/messages.hpp"
#include "schedule/simple_form.hpp"

namespace optimal_tax {

// One value's results; fields that do not apply are left out (NaN never is).
struct SweepRow {
  double value = 0.0;
  bool completed = false;
  std::string error;  // why the value failed, when it did
  double flatRate = 0.0;
  double grant = 0.0;
  double flatWelfare = 0.0;
  double refinedWelfare = 0.0;
  bool optimumSolved = false;
  double optimumWelfare = 0.0;
  double shareOfGainReached = 0.0;
  bool firstBestSolved = false;
  double firstBestWelfare = 0.0;
  // The refined schedule's marginal rate above the types at the 10th, 50th
  // and 90th percentiles, where their income rises to the next type's.
  std::optional<double> rate10;
  std::optional<double> rate50;
  std::optional<double> rate90;
  // The optimum's marginal rate (its wedge) of the types at the 10th, 50th,
  // 90th and 99th percentiles, and its (income, wedge) of every type.
  std::optional<double> optimumRate10;
  std::optional<double> optimumRate50;
  std::optional<double> optimumRate90;
  std::optional<double> optimumRate99;
  std::vector<std::pair<double, double>> optimumSchedule;
  // Welfare as consumption equivalents over the flat tax.
  std::optional<double> refinedEquivalent;
  std::optional<double> optimumEquivalent;
  std::optional<double> firstBestEquivalent;
  bool refinementRun = true;
  int passes = 0;
  std::vector<std::string> warnings;
  // The refined schedule's (income, marginal rate) rows, for the chart.
  std::vector<std::pair<double, double>> schedule;
  // With a schedule in force: what the reform that harms nobody raises
  // beyond it per type, and the optimum of its revenue as consumption for
  // everybody over it (schedule/schedule_in_force_figures.hpp).
  std::optional<double> scheduleSurplus;
  std::optional<double> scheduleEquivalentToOptimum;
  // With participation: the population share not working under the flat
  // tax and the optimum, and the optimum's transfer to those who do not work.
  std::optional<double> flatNotWorking;
  std::optional<double> optimumNotWorking;
  std::optional<double> optimumTransfer;
  // The best schedule of each simple form the sweep asks for.
  struct BestForm {
    std::string name;  // as its columns name it: best-brackets-3
    bool found = false;
    double welfare = 0.0;
    std::optional<double> gain;  // as consumption for everybody over the flat tax
    std::optional<double> shareOfOptimumGain;
  };
  std::vector<BestForm> best;
};

// The row of a value whose economy is the given one, from the solver
// program's answer.
// refine says whether the runs refine (not --no-refinement): without, or
// where the refinement does not apply to the economy, the refined figures
// stay empty.
// best: the simple forms whose best schedule the row searches.
SweepRow sweepRowOf(double value, const Economy& economy, SweepValueAnswer answer,
                    bool refine = true, const std::vector<SimpleForm>& best = {});

// A row for a value that failed, saying why.
SweepRow failedRow(double value, const std::string& why);

}  // namespace optimal_tax
