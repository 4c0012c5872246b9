// The tax rates a schedule sets, type by type.
//
// The marginal rate a type faces at its own bundle is its wedge,
//
//     tau_i = 1 - MRS_i(c_i, z_i),   MRS = -u_z / u_c,
//
// as each form of preferences gives it (model/preferences.hpp),
//
// one minus the consumption the type needs for one more unit of income to
// leave it as well off: where tau = 0 its last unit of income is kept
// whole, as without tax. It is defined for every type that works, less than
// a whole day, neighbour or not; between neighbouring types the difference
// quotient 1 - (c_{i+1} - c_i) / (z_{i+1} - z_i) approaches it as types get
// finer. The average rate is the tax paid over income, (z - c) / z.
//
// A type that does not work has neither: tax over an income of nothing is
// no average rate, and at the corner z = 0 the wedge is no choice at the
// margin, only the least marginal rate that keeps the type out of work.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/preferences.hpp"
#include "model/tables.hpp"

namespace optimal_tax {

// A type does not work when its hours z / n are at most a millionth of its
// time: a solver leaves the types it bunches at zero income a rounding
// error above zero, not at it.
inline constexpr double kNoWorkHours = 1e-6;
bool worksNothing(double income, double skill);

// The marginal rate between type i's bundle and the next type's,
// 1 - (c_{i+1} - c_i) / (z_{i+1} - z_i), as the result file gives a
// schedule's rate; none for the last type and where income does not rise.
std::optional<double> rateToNextType(const Allocation& allocation, TypeIndex i);

// The wedge of bundle (c, z) for a type of skill n; none where the type
// does not work or works the whole day (z >= n).
std::optional<double> marginalWedge(double consumption, double income, double skill,
                                    const Preferences& preferences);

// (z - c) / z; none where the type of skill n does not work.
std::optional<double> averageRate(double consumption, double income, double skill);

// The type at skill percentile p of the population: the first whose
// cumulative mass reaches p % of it, m_1 + ... + m_i >= p N / 100 (types
// rise in skill; masses as in model/type_masses.hpp, empty when equal),
// which is type ceil(p N / 100) when every type weighs the same.
TypeIndex typeAtPercentile(int percent, int typeCount, const PerType& masses);

// Each type's skill percentile, 1..N: the population below it and half
// its own mass, as a share of the whole (masses as above, empty when equal).
std::vector<double> skillPercentiles(int typeCount, const PerType& masses);

// A per-type figure (index 1..N, none where a type has none) at the exact
// skill percentile, given each type's own percentile: linear between the
// nearest types on either side that have it; beyond the first or the last
// (within half a band of it), that type's.
std::optional<double> atPercentile(double percent, const std::vector<double>& percentiles,
                                   const std::vector<std::optional<double>>& values);

// The types a summary quotes: the skill percentiles 10, 25, 50, 75, 90 and
// 99 and the top type N, with their names.
struct QuotedType {
  const char* name;  // "p10", ..., "top"
  TypeIndex type;
};
std::vector<QuotedType> quotedTypes(int typeCount, const PerType& masses);

}  // namespace optimal_tax
