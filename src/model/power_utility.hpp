// The two power functions the smooth preference forms are built from.
//
// Utility of consumption with constant relative risk aversion gamma,
//
//     U(x) = (x^(1 - gamma) - 1) / (1 - gamma),   ln x at gamma = 1,
//     U' = x^-gamma,  U'' = -gamma x^(-gamma - 1),
//
// and the disutility of hours l with a constant elasticity e,
//
//     v(l) = w l^(1 + 1/e) / (1 + 1/e),  v' = w l^(1/e),  v'' = (w/e) l^(1/e - 1).
//
// U is concave and increasing, so its inverse G = U^-1 is convex and
// increasing; v is convex. Every convexity argument of the optimum's
// relaxation rests on these two facts.
#pragma once

namespace optimal_tax {

// A function's value with its first two derivatives at one point.
struct SmoothTerms {
  double value;
  double slope;
  double curvature;
};

struct ConsumptionUtility {
  double curvature = 1.0;  // gamma

  SmoothTerms at(double x) const;
  // G(y) = U^-1(y) with G' = 1/U'(G) = G^gamma and G'' = gamma G^(2 gamma - 1);
  // false where y is beyond U's range.
  bool inverse(double y, SmoothTerms& terms) const;
};

struct HoursDisutility {
  double elasticity = 0.5;  // e
  double weight = 1.0;      // w

  SmoothTerms at(double hours) const;
  // The skill n at which income z costs target in disutility per unit of
  // income, v'(z/n)/n = target: n = (w z^(1/e) / target)^(e/(1+e)).
  double skillAtMarginalCost(double z, double target) const;
  // v(z / above) - v(z / below) with its derivatives in z: what income z
  // costs a worker of the higher skill in disutility, less what it costs one
  // of the lower. Concave in z, as the skill below is the smaller.
  SmoothTerms gapBetween(double z, double below, double above) const;
};

}  // namespace optimal_tax
