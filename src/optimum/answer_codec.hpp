// The economy sent to the solver program and its answer sent back, as bytes.
//
// Both ends are this project's own programs, built together, so numbers
// travel in the machine's own layout; strings and vectors carry their
// lengths, and a reader refuses bytes that do not make up exactly one
// message.
#pragma once

#include <string>

#include "model/economy.hpp"
#include "optimum/optimum.hpp"

namespace optimal_tax {

std::string encodeEconomy(const Economy& economy);
// Whether the bytes are one economy; it is not validated.
bool decodeEconomy(const std::string& bytes, Economy& economy);

std::string encodeOptimum(const OptimumReport& report);
bool decodeOptimum(const std::string& bytes, OptimumReport& report);

}  // namespace optimal_tax
