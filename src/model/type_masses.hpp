// How much of the population each type stands for, and how much its
// utility counts in the government's sum.
//
// A type's mass m_i is its relative weight (skills.weights beside levels, or
// a data file's weight column) scaled so that the masses sum to N:
//
//     m_i = w_i (N / sum_j w_j),
//
// so that totals keep the scale of N equal types (the budget is still
// N * revenue_per_type). When every weight is the same, or none is given,
// every mass is exactly 1 and the tables below are empty: the sums then
// run exactly as for equal types, bit for bit.
//
// The welfare weights are what multiplies a type's criterion value in the
// government's sum: m_i for the utilitarian and inequality-averse criteria,
// m_i lambda_i for the weighted one (lambda_i = welfare.weights, relative:
// scaled to a population mean of 1, sum_i m_i lambda_i = N, so that weights
// of 1e-10 are the same criterion as weights of 1). Maximin is no sum: the
// worst-off type counts whatever its mass.
#pragma once

#include <string>
#include <vector>

#include "model/economy.hpp"
#include "model/tables.hpp"

namespace optimal_tax {

// m_1..m_N, or empty when every type's mass is 1.
PerType typeMasses(const Economy& economy);

// The weights of the welfare sum, or empty when every one is 1; the
// skill-power rule needs the skills n (1..N), and gives the masses alone
// (as a table, never empty) until they are known.
PerType welfareWeights(const Economy& economy, const SkillTable& n = {});

// The social weights lambda of the weighted criterion, lowest skill first
// (N of them), as the list or the rule gives them; equal ones where the
// rule needs skills not yet known.
std::vector<double> socialWeights(const Economy& economy, const SkillTable& n);

// Entry i of a table that may be empty (all ones).
inline double weightOf(const PerType& weights, TypeIndex i) {
  return weights.empty() ? 1.0 : weights[static_cast<std::size_t>(i)];
}

// Why relative weights cannot be scaled to masses that sum to their count
// ("sum to 3e-310, too small ..."), or "": their sum must be a normal number whose reciprocal,
// times the count, is finite, and every mass it gives finite and above zero (weights of 1e-310,
// whose sum is subnormal, would give infinite masses).
std::string weightsScaleProblem(const std::vector<double>& weights);

// The sum of the weights over types 1..N in order: N when empty.
double weightTotal(const PerType& weights, int typeCount);

}  // namespace optimal_tax
