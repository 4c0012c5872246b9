// Forward dynamic-programming search for the best revenue-neutral,
// incentive-compatible set of moves.
//
// Stage 1:   value[1][a][b][b - a] = own[1][a][b], every other cell kInfeasible.
// Stage i:   value[i][a][b][e] = max over moves (a', b') of type i - 1 of
//              own[i][a][b] + value[i-1][a'][b'][e + a - b],
//            where a predecessor is admissible only if neither neighbour
//            strictly prefers the other's moved bundle:
//              own[i][a][b] >= upper[i-1][a'][b']  and  own[i-1][a'][b'] >= lower[i][a][b].
//            A cell whose predecessor balance e + a - b lies outside -10..10
//            is kInfeasible.
// Final:     finalValue[a][b] = the same maximum for type 100 with the
//            predecessor balance a - b, so that the total balance is 0.
// The maximum starts at kInfeasible and takes only strictly larger candidates:
// among equal candidates the first in scan order (a' outer, b' inner) wins.
#pragma once

#include "refine/search_tables.hpp"
#include "refine/utility_tables.hpp"

namespace optimal_tax {

void searchPerturbations(const UtilityTables& utilities, SearchTables& search);

}  // namespace optimal_tax
