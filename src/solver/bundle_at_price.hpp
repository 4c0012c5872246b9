// A type's best bundle at a price of consumption in its utility.
//
// With r the utility a unit of consumption costs, the bundle that
// maximises phi(c, z) = u(c, z) - r (c - z) over consumption at least a
// floor and income within bounds: inside them u_c = r and -u_z = r (the
// marginal rate of substitution between income and consumption is one: no
// wedge). Every preference form's u is concave in (c, z), so the first-order
// conditions with the bounds' signs mark the maximum. The first-bests solve
// each type's part of their Lagrangian this way, r following from the
// budget's multiplier.
#pragma once

#include "model/preferences.hpp"

namespace optimal_tax {

// The bounds of one bundle: consumption at least cLow, income in [zLow, zHigh]
// (zLow = zHigh holds the income there).
struct BundleBox {
  double cLow;
  double zLow;
  double zHigh;
};

// The best bundle at price r for skill n, from (c, z) inside the
// preferences' domain, in place; false where Newton's method cannot find it
// (a straight line in consumption, u_cc = 0, has no best at a price).
bool bestBundleAtPrice(const Preferences& preferences, double n, double r, const BundleBox& box,
                       double& c, double& z);

}  // namespace optimal_tax
