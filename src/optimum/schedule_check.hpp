// The independent check of a schedule the solver returns, and how two
// answers are ranked.
//
// The check recomputes, without the solver, what an optimum must satisfy:
// no type prefers any other type's bundle that it could earn (all pairs),
// the budget raises what the flat tax raised, income never falls from type
// to type, and every bundle lies within the bounds (consumption at least the
// floor, income between zero and what max_hours of work earns).
#pragma once

#include <string>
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

// The check of an answer's allocation to the problem, with or without the
// participation margin (the transfer counts only with it): whoever solved
// it, the solver program or no one, the same test.
OptimumCheck checkAllocation(const ScheduleProblem& problem, const Allocation& allocation,
                             double transfer);

// What failed of a check that did not pass, in words ("" when it passed):
// the first of the bounds, the budget, rising income and the incentive
// constraints that fails, with its figure.
std::string checkFailure(const OptimumCheck& check, const ScheduleProblem& problem);

// Each type's utility of its bundle: with participation, its expected
// utility over its costs of working, working or living on the transfer.
PerType typeUtilities(const Allocation& allocation, double transfer, const SkillTable& n,
                      const Model& model);

// The check of a reform that harms nobody (reform.allocation and
// reform.transfer) against the problem: every pair of types, rising
// income, the bounds, each type's utility (typeUtilities) at least its
// floor (floors, 1..N), every floor's multiplier finite and not below zero
// (it is the revenue one more unit of that type's utility costs), and at
// least reform.scheduleRevenue raised. Sets the reform's revenue and its
// check's figures; "" where it passed, else the first failure in words.
std::string checkReform(const ScheduleProblem& problem, const PerType& floors,
                        ReformResult& reform);

// Runs of two or more consecutive types with the same income.
std::vector<std::pair<TypeIndex, TypeIndex>> bunchedGroups(const Allocation& allocation);

// Whether x is the better answer than y: one that passed the check beats one
// that merely converged, which beats a failure; between equals, the higher
// welfare by more than rounding (a trillionth of it): the same optimum
// reached from two starts keeps the answer found first, whatever the last
// bits of the two.
bool betterAnswer(const OptimumResult& x, const OptimumResult& y);

}  // namespace optimal_tax
