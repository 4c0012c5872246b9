// Skill levels of the worker types.
//
// Type i of N stands for the percentile band of a log-normal skill
// distribution (log-skill ~ N(log_mean, log_sd^2)) whose midpoint has
// probability p_i = i * (1/N) + (-0.5/N). Its log-skill x_i solves
// F(x_i) = p_i, with F the Riemann-sum distribution function, found by a
// secant search from log_mean - 0.4 and log_mean + 0.3; its skill is
// n_i = exp(x_i). With exact quantiles, x_i = log_mean + log_sd z_i instead,
// z_i the standard normal quantile of p_i (distributions/normal_quantile.hpp), and
// above p0 = pareto_from, when a Pareto tail is given,
// n_i = n(p0) ((1 - p0) / (1 - p_i))^(1/a). Should the secant search
// fail (a zero divisor where F is flat, a value that is not finite, the iteration cap), bisection
// on the same F over a bracket finds x_i instead. An economy may also give the skills themselves,
// as levels, or read them from a data file: each distinct skill a type, or N
// equal-mass types at the file's weighted quantiles of the band midpoints.
#pragma once

#include "model/economy.hpp"
#include "model/solve_status.hpp"
#include "model/tables.hpp"
#include "skills/normal_cdf.hpp"

namespace optimal_tax {

// Outcome of one inversion: the log-skill kept (for the secant search, one
// step beyond the last evaluated point) and the number of secant iterations.
struct SecantResult {
  double logSkill = 0.0;
  int iterations = 0;
  SolveStatus status = SolveStatus::Converged;
};

// Inverts the tabulated distribution function at probability target.
SecantResult solveLogSkill(const CdfTable& cdf, double target);

// The probability type i of N stands for.
double percentileTarget(TypeIndex i, int typeCount);

// How the skill levels were found: the worst status of any type, how many
// types needed bisection, and the first type that failed (0 when none).
struct SkillResult {
  SolveStatus status = SolveStatus::Converged;
  int fellBack = 0;
  TypeIndex failedType = 0;
  // The failure is two types on one skill (failedType and the one below).
  bool notRising = false;
  // A sample's smoothing and fitted tail: the kernel's bandwidth in log
  // skill (0 when raw), the tail's index and its standard error (0 when none).
  double bandwidth = 0.0;
  double tailIndex = 0.0;
  double tailIndexError = 0.0;
  // Where a Pareto tail is spliced sharply onto a body with a density, how
  // far the density jumps there (the tail's over the body's, less 1).
  double joinJump = 0.0;
};

// How far the skill of type i lies from its band's midpoint under the true
// normal distribution of log-skill, in bands: |Phi(z) - p_i| N.
double bandMiss(double skill, TypeIndex i, const SkillOptions& skills);

// Fills n[1..N]: from the levels when the economy gives them; at the exact
// quantiles of the band midpoints; or by inverting the distribution
// function, tabulated into cdf first so that each secant step is a lookup.
SkillResult skillLevels(const Economy& economy, SkillTable& n, CdfTable& cdf);

// The built-in skill levels with the distribution function summed afresh
// from the grid start at every secant step: the plain form the table lookup
// is tested and measured against.
void literalSkillLevels(const Economy& economy, SkillTable& n);

}  // namespace optimal_tax
