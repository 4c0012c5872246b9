// Skill levels of the 100 worker types.
//
// Type i stands for the percentile band of a log-normal skill distribution
// (log-skill ~ N(0, 0.39^2)) whose midpoint has probability
// p_i = i * 0.01 - 0.005. Its log-skill x_i solves F(x_i) = p_i, with F the
// Riemann-sum distribution function, found by a secant search from -0.4 and
// 0.3; its skill is n_i = exp(x_i).
#pragma once

#include <array>

#include "model/tables.hpp"
#include "skills/normal_cdf.hpp"

namespace optimal_tax {

// Outcome of one secant inversion: the log-skill kept (one secant step beyond
// the last evaluated point) and the number of secant iterations run.
struct SecantResult {
  double logSkill = 0.0;
  int iterations = 0;
};

// Inverts the distribution function of the table at probability target.
SecantResult solveLogSkill(const CdfTable& cdf, double target);

// Fills n[1..100]. The distribution function is tabulated into cdf first, so
// that each secant step is a lookup. iterations[i], when given, receives the
// number of secant iterations type i needed.
void skillLevels(SkillTable& n, CdfTable& cdf,
                 std::array<int, kTypeCount + 1>* iterations = nullptr);

// The same skill levels with the distribution function summed afresh from
// -2.0 at every secant step: the plain form the table lookup is tested and
// measured against.
void literalSkillLevels(SkillTable& n);

}  // namespace optimal_tax
