// The perturbation search written exactly as its recurrence reads, cell by
// cell and candidate by candidate, with W the welfare criterion's value of a
// type's own moved bundle:
//
//   value[1][a][b][b - a] = W(own[1][a][b]);
//   value[i][a][b][e] = max over (a', b') of W(own[i][a][b]) + value[i-1][a'][b'][e + a - b],
//     a candidate counting as kInfeasible when type i strictly prefers type
//     i-1's moved bundle (own[i][a][b] < upper[i-1][a'][b']) or type i-1
//     strictly prefers type i's (own[i-1][a'][b'] < lower[i][a][b]);
//   finalValue[a][b] closes the balance at zero for type N.
//
// The running maximum starts at kInfeasible and takes only strictly larger
// candidates, so the first in scan order (a' outer, b' inner) wins a tie.
// It costs 9 candidates for every cell of every layer; the program uses the
// faster, bit-identical search, and this one is the oracle it is tested against.
#pragma once

#include "refine/search_tables.hpp"
#include "refine/utility_tables.hpp"

namespace optimal_tax {

void literalSearchPerturbations(const UtilityTables& utilities, SearchTables& search);

}  // namespace optimal_tax
