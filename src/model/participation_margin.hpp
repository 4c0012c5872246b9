// Whether to work at all: the extensive margin of labour supply.
//
// Each worker of a type bears a utility cost of working chi, logistic with
// location mu and scale s (the same distribution for every type), and
// works when its bundle is worth the cost: u - chi >= u0, where u is the
// type's utility of its working bundle and u0 = u(c0, 0) that of the
// transfer c0 to those who do not work. With the gain g = u - u0,
//
//   share working   p(g) = 1 / (1 + exp(-(g - mu) / s)),
//   expected utility  E = u0 + s ln(1 + exp((g - mu) / s)),
//
// the second being u0 plus the expected surplus of the workers,
// the integral of p from minus infinity to g: so dE/du = p and
// dE/du0 = 1 - p, and d2E/dg2 = p' = p (1 - p) / s.
//
// A planner who sees the costs as well sets a threshold k instead and sends
// to work exactly those whose cost lies below it; the type's expected
// utility is then u0 + F(k) (u - u0 - k) + s ln(1 + exp((k - mu) / s)),
// F the logistic distribution function, which is E above at k = g.
//
// Every function is evaluated without overflow: exponentials only of
// non-positive numbers, log1p for the softplus.
#pragma once

#include "model/economy.hpp"

namespace optimal_tax {

// The share working at one gain, with what the solver needs of it.
struct ParticipationTerms {
  double share;      // p
  double idleShare;  // 1 - p, accurate where p is near 1
  double slope;      // dp/dg = p (1 - p) / s
  double curvature;  // d2p/dg2 = p (1 - p) (1 - 2p) / s^2
  double surplus;    // s ln(1 + exp((g - mu) / s)): E - u0
};

class ParticipationMargin {
 public:
  explicit ParticipationMargin(const ParticipationOptions& options)
      : costMean(options.costMean), costScale(options.costScale), minHours(options.minHours) {}

  const double costMean;
  const double costScale;
  const double minHours;

  // p and its derivatives at the gain g = u - u0 (a gain of minus infinity,
  // a bundle the type cannot take, leaves nobody at work).
  ParticipationTerms at(double gain) const;
  double share(double gain) const { return at(gain).share; }
  // E of a type whose workers have u and its non-workers u0.
  double expectedUtility(double workerUtility, double idleUtility) const;
  // The expected utility under a threshold k on the cost, and its terms.
  double expectedUtilityAtThreshold(double workerUtility, double idleUtility,
                                    double threshold) const;
};

// ln(1 + exp(x)) without overflow.
double softplus(double x);

}  // namespace optimal_tax
