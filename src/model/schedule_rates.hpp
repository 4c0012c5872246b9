// The tax rates a schedule sets, type by type.
//
// The marginal rate a type faces at its own bundle is its wedge,
//
//     tau_i = 1 - MRS_i(c_i, z_i),   MRS = -u_z / u_c,
//
// beta c / (n - z) for log-leisure preferences, v'(z/n) / (n U'(c)) for
// isoelastic ones,
//
// one minus the consumption the type needs for one more unit of income to
// leave it as well off: where tau = 0 its last unit of income is kept
// whole, as without tax. It is defined for every type with hours below a
// whole day, neighbour or not; between neighbouring types the difference
// quotient 1 - (c_{i+1} - c_i) / (z_{i+1} - z_i) approaches it as types get
// finer. The average rate is the tax paid over income, (z - c) / z.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/preferences.hpp"
#include "model/tables.hpp"

namespace optimal_tax {

// The wedge of bundle (c, z) for a type of skill n; none where z >= n.
std::optional<double> marginalWedge(double consumption, double income, double skill,
                                    const Preferences& preferences);

// (z - c) / z; none at zero income or below.
std::optional<double> averageRate(double consumption, double income);

// The types a summary quotes: the skill percentiles 10, 25, 50, 75, 90 and
// 99 (type ceil(p N)) and the top type N, with their names.
struct QuotedType {
  const char* name;  // "p10", ..., "top"
  TypeIndex type;
};
std::vector<QuotedType> quotedTypes(int typeCount);

}  // namespace optimal_tax
