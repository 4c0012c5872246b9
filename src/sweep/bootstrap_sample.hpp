// Bootstrap replicates of an economy's sample: the rows drawn again, as
// many as there are, uniformly and with replacement, each keeping its own
// weight, so that a replicate stands for the population as the sample does
// and differs from it as another sample of the same size would.
//
// Replicate r of seed s draws from its own stream: a 64-bit generator
// (splitmix64) started at s mixed with r, each draw taken to a row by the
// high half of its top 32 bits' product with the number of rows. Integer arithmetic
// only, so a replicate is the same rows on every machine, in every process
// and whatever runs before it: a replicate can be drawn again anywhere, by
// its number.
//
// Incomes (skills.income_file) are drawn row by row and calibrated again
// under the schedule they were earned under, exactly as the sample itself
// was; a skill file's sample is drawn by its distinct skills, each with the
// summed weight of its rows. The targets the economy sets its parameters by
// (an elasticity, a share working) are met again for each replicate.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/economy.hpp"

namespace optimal_tax {

inline constexpr int kMinReplicates = 2;
inline constexpr int kMaxReplicates = 100000;

// Why the economy's figures cannot be bootstrapped (its skills do not come
// from a sample), or "".
std::string bootstrapRefusal(const Economy& economy);

// The rows of replicate `replicate` of a sample of `rows` rows: rows draws,
// in draw order.
std::vector<std::size_t> replicateRows(std::size_t rows, std::uint64_t seed, int replicate);

// The economy with its sample drawn again as replicate `replicate` (and,
// from incomes, calibrated again); none, with why, where the replicate's
// rows cannot be calibrated.
std::optional<Economy> replicateEconomy(const Economy& economy, std::uint64_t seed, int replicate,
                                        std::string& why);

}  // namespace optimal_tax
