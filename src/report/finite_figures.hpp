// Every figure a report writes - into the summary, the JSON, the CSV or a
// chart - must be a finite number. An economy at the edge of double
// precision (skills of 7e5 and a step of 5e-324) can make a rate overflow
// or a bundle underflow; such a run is reported as the failure it is, never
// written as "nan" or "inf" or silently dropped as a JSON null.
#pragma once

#include <string>

#include "pipeline/model_run.hpp"

namespace optimal_tax {

// The first figure of the run (flat tax and refined schedule) that is not
// finite, in words ("the average rate of type 1 under the refined
// schedule"), or "" when all are.
std::string firstNonFiniteFigure(const ModelRun& run);

}  // namespace optimal_tax
