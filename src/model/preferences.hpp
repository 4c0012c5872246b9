// Worker preferences and the feasibility of a bundle.
//
// Every worker has utility u(c, l) = ln c + ln(1 - l) of consumption c and
// hours l (a share of the time endowment 1). A worker of skill n earning
// pre-tax income z works l = z / n hours. On a flat-tax budget line
// c = q l + g (net wage q, grant g) the best hours are l = (q - g) / (2 q),
// or none when that is negative.
#pragma once

namespace optimal_tax {

// ln c + ln(1 - l): the two logarithms taken separately, ln c first.
double utility(double consumption, double hours);

// Hours a worker of the given skill needs to earn the pre-tax income: z / n.
double hoursFor(double income, double skill);

// Hours chosen with net wage q and lump-sum grant g: (q - g) / (2 q), replaced
// by 0 when strictly negative. No upper limit is applied.
double laborSupply(double netWage, double grant);

// Utility of bundle (c, z) to a worker of skill n, or kInfeasible when the
// hours z / n lie below 0 or above kMaxHours, or c lies below kMinConsumption
// (all strict: the boundaries themselves are feasible). No logarithm is taken
// of an infeasible bundle.
double bundleUtility(double consumption, double income, double skill);

// The feasibility rule on its own, shared by every stage that values bundles.
bool isFeasible(double consumption, double hours);

}  // namespace optimal_tax
