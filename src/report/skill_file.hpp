// Skill files: a population read from data.
//
// A CSV whose first line is a header naming a `skill` column and, if it
// likes, a `weight` column (names in any case; other columns are ignored),
// then one row per worker or group of workers: a positive skill and a
// positive weight (1 when there is no weight column). Rows come in any
// order; rows of the same skill are one skill carrying their summed weight.
// Blank lines and lines that begin with # (notes on the data) are skipped;
// a field may be quoted ("..." with "" for a quote).
//
// A file that cannot be read, has no skill column, holds no rows or more
// than kMaxSkillFileRows, or a row that is short, not a number, not positive
// or beyond the skills a solve can handle is refused with one line naming
// the file, the line and what is wrong.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "model/economy.hpp"

namespace optimal_tax {

// The largest skill file read: a million rows of a few numbers each.
inline constexpr std::size_t kMaxSkillFileBytes = std::size_t{64} << 20;

struct SkillFileResult {
  SkillSample sample;  // distinct skills, rising, with their weights
  std::optional<std::string> error;
};

SkillFileResult readSkillFile(const std::filesystem::path& path);

// Income files: observed incomes, read like a skill file but for their main
// column, `income`, which may be 0 (not working) and up to the largest
// amount of money an economy takes; every row is kept, in order, with its
// line.
struct IncomeFileResult {
  IncomeSample sample;
  std::optional<std::string> error;
};

IncomeFileResult readIncomeFile(const std::filesystem::path& path);
IncomeFileResult parseIncomeFile(const std::string& text, const std::string& name);

// The same from text already read; name stands for the file in messages.
SkillFileResult parseSkillFile(const std::string& text, const std::string& name);

}  // namespace optimal_tax
