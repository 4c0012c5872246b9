// The final allocation in full precision, as text.
//
// The result file shows six decimals, which hide most changes in the last
// bits of the bundles. The fingerprint lists every type's consumption and
// pre-tax income as hexadecimal floating point ("%a"), one type per line:
//     i c_i z_i
// Two allocations have the same fingerprint exactly when every bit agrees.
#pragma once

#include <string>

#include "model/tables.hpp"

namespace optimal_tax {

std::string allocationFingerprint(const Allocation& allocation);

}  // namespace optimal_tax
