// What the report believes of its solver program's answer: nothing it has
// not checked itself, on the allocation it holds, against the run it asked
// about.
//
// The solver program is another process, and one that crashed half-way,
// was replaced or misbehaves can answer anything a message can hold. Before
// the report uses an answer it checks, against the run's N types and its
// own schedules:
//   - every allocation holds N types, every figure is finite, and so is the
//     marginal rate between each two types it would quote;
//   - bunched groups lie within 1..N, each of two types or more, rising and
//     apart;
//   - a solved optimum passes the full problem's check, run here
//     (optimum/schedule_check.hpp): consumption at least the floor and
//     hours within bounds for every type, the budget of the revenue the
//     report computes, income rising and every incentive constraint over
//     all pairs; its welfare is its allocation's, as the report computes it
//     (a welfare that is not a finite number agrees with nothing); its
//     budget multiplier is not below zero; and it is no worse than the
//     better of the two schedules it started from;
//   - the first-best keeps its bounds and the budget, its welfare is its
//     allocation's, and it is at least the checked optimum;
//   - a reform's revenue is its allocation's, the schedule's revenue the
//     report's, and its solved answer passes the reform's check run here:
//     every type at least as well off as under the schedule, the bounds,
//     every incentive constraint, every floor's multiplier not below zero;
// and it makes every text the answer carries printable. The check's figures
// and the bunched groups the report shows are its own. An answer that does
// not pass is not found, with the reason; a solved optimum worse than its
// start is a failed check, said so.
#pragma once

#include "model/model.hpp"
#include "model/tables.hpp"
#include "optimum/optimum_result.hpp"

namespace optimal_tax {

void auditOptimumAnswer(OptimumReport& answer, const Model& model, const SkillTable& n,
                        const Allocation& start, const Allocation& refined,
                        double flatTransfer = 0.0);

// The same of the answer for a schedule in force whose allocation (each
// type's choice) the report computed: the optimum at its revenue no worse
// than the schedule, and the reform's allocation, multipliers and revenue
// sized, finite and its own.
void auditScheduleAnswer(ScheduleInForceReport& answer, const Model& model, const SkillTable& n,
                         const Allocation& schedule, double scheduleTransfer = 0.0);

}  // namespace optimal_tax
