/*
 * Builds the text one line per type, from type 1 up, with both values exact to the bit.
 */
#include "files/allocation_fingerprint.hpp"

#include <cstdio>

namespace optimal_tax {

std::string allocationFingerprint(const Allocation& allocation) {
  std::string text;
  for (TypeIndex i = 1; i <= allocation.typeCount(); ++i) {
    // At most 62 characters fit here: an int of up to 11 and two %a doubles of up to 24 each.
    char line[96];
    std::snprintf(line, sizeof line, "%d %a %a\n", i, allocation.c[i], allocation.z[i]);
    text += line;
  }
  return text;
}

}  // namespace optimal_tax
