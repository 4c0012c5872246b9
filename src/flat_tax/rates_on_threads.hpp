// The rows of a grid of flat rates evaluated side by side.
//
// Each rate's row (its grant's root, the workers' choices, welfare) depends
// on that rate alone, and every sum within a row runs in type order on one
// thread, so a row is the same bits whichever thread computes it and
// whatever else runs beside it. On a fine grid of types a row is the
// work of N choices for each of some tens of trial grants, seconds a grid
// at 100,000 types: the rows then run on threads of their own. Below that
// the whole grid takes well under a second, the built-in run is left as it
// always ran, and a sweep, which already runs one economy per core, is not
// crowded with threads: the rows run one after another on the caller's
// thread.
#pragma once

#include <functional>

namespace optimal_tax {

// From this many types on, the rows of a rate grid run on threads.
inline constexpr int kTypesForRateThreads = 10000;

// The cores this process may run on: those its affinity allows (a batch
// system's share of a node), else the machine's.
int usableCores();

// The threads for `rates` rows of an economy of `types` types: one below
// kTypesForRateThreads, else one per usable core, at most one per row.
int rateThreads(int types, int rates);

// Calls evaluate(k, worker) once for each k in 0..rates-1, on `threads`
// threads (worker: 0..threads-1, the thread's own, for its scratch). An
// exception thrown by a call is thrown again here once every thread has
// stopped (the first one thrown, in row order).
void forEachRate(int rates, int threads, const std::function<void(int, int)>& evaluate);

}  // namespace optimal_tax
