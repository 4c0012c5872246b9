// The independent check of a schedule the solver returns, and how two
// answers are ranked.
//
// The check recomputes, without the solver, what an optimum must satisfy:
// no type prefers any other type's bundle that it could earn (all pairs),
// the budget raises what the flat tax raised, income never falls from type
// to type, and every bundle lies within the bounds (consumption at least the
// floor, income between zero and what max_hours of work earns).
#pragma once

#include <utility>
#include <vector>

#include "optimum/optimum_result.hpp"
#include "optimum/schedule_problem.hpp"

namespace optimal_tax {

// The check of any allocation against the second-best problem: its
// economy's preferences and the revenue the flat tax raised.
OptimumCheck checkSchedule(const ScheduleProblem& problem, const Allocation& allocation);

// The same with participation: the working bundles against each other (all
// pairs), the budget with the shares against the flat tax's, and the
// bounds, hours at least min_hours and the transfer at least
// min_consumption among them.
OptimumCheck checkParticipationSchedule(const ScheduleProblem& problem,
                                        const Allocation& allocation, double transfer);

// Runs of two or more consecutive types with the same income.
std::vector<std::pair<TypeIndex, TypeIndex>> bunchedGroups(const Allocation& allocation);

// Whether x is the better answer than y: one that passed the check beats one
// that merely converged, which beats a failure; between equals, the higher
// welfare by more than rounding (a trillionth of it): the same optimum
// reached from two starts keeps the answer found first, whatever the last
// bits of the two.
bool betterAnswer(const OptimumResult& x, const OptimumResult& y);

}  // namespace optimal_tax
