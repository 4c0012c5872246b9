// The headline figures of a solved economy, by name: the figures whose
// limits as the types grow (report/grid_limit.hpp) and whose bands across
// samples (report/bootstrap_bands.hpp) the report gives.
//
//   optimum.gain                     the optimum's welfare over the flat
//                                    tax, as consumption for everybody
//   optimum.marginal_rate.pXX        its marginal rate at skill percentile
//                                    XX (5, 10, 25, 50, 75, 90, 95, 99)
//   first_best.gap                   how much more consumption for
//                                    everybody the first-best gives than
//                                    the optimum, (1 + g_fb) / (1 + g) - 1
//   schedules.S.gain                 the optimum at schedule S's revenue,
//                                    as consumption for everybody over S
//   schedules.S.reform_surplus       what the reform of S that harms nobody
//                                    raises beyond it, per type, in the
//                                    economy's own units of money
//   schedules.S.implied_marginal_weight.pXX, .implied_utility_weight.pXX
// A figure at a percentile is taken at that exact probability, linear
// between the types on either side of it (each type at the middle of its
// band), so that it means the same at every N and in every sample.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/model.hpp"
#include "model/schedule_rates.hpp"
#include "optimum/schedule_figures.hpp"
#include "pipeline/model_run.hpp"
#include "schedule/schedule_in_force_figures.hpp"

namespace optimal_tax {

using HeadlineFigures = std::vector<std::pair<std::string, double>>;

// The figures of an economy's runs (its optimum among them, where solved)
// and its evaluated schedules in force, in the order above; moneyScale
// turns the run's money into the economy's units.
HeadlineFigures headlineFigures(const Model& model, const RunSchedules& runs, double moneyScale,
                                const std::vector<EvaluatedSchedule>& schedules);

// The same of a run as the report computed it.
HeadlineFigures headlineFigures(const ModelRun& run, const OptimumReport& optimum,
                                const std::vector<EvaluatedSchedule>& schedules);

}  // namespace optimal_tax
