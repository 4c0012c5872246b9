// The budget-balancing grant of a flat rate.
//
// Solves R(t, g) = 0 for the grant g by a secant search started from 0.05 and
// 0.03: g' = g - (g - g_prev) R(g) / (R(g) - R(g_prev)). It stops once
// R(g)^2 < 0.01 for the grant just evaluated, keeping the updated grant, or
// after 100 iterations.
#pragma once

#include "model/tables.hpp"

namespace optimal_tax {

struct GrantResult {
  double grant = 0.0;
  // Secant iterations run: revenue evaluations after the one at the first start.
  int iterations = 0;
};

GrantResult solveGrant(const SkillTable& n, double rate);

}  // namespace optimal_tax
