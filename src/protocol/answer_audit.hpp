// What the report believes of its solver program's answer: nothing it has
// not checked against the run it asked about.
//
// The solver program is another process, and one that crashed half-way,
// was replaced or misbehaves can answer anything a message can hold. Before
// the report uses an answer it checks, against the run's N types and its
// own schedules:
//   - every allocation holds N types, every figure is finite, and so is the
//     marginal rate between each two types it would quote;
//   - bunched groups lie within 1..N, each of two types or more, rising and
//     apart;
//   - the welfare claimed is the welfare of the allocation given, as the
//     report itself computes it;
//   - a solved optimum is no worse than the better of the two schedules
//     it started from (the flat tax's and the refined one, both feasible);
// and it makes every text the answer carries printable. An answer that does
// not fit fails with the reason; a solved optimum worse than its start is a
// failed check, said so.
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
