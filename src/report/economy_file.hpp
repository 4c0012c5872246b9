// Economy files: an economy written in TOML, every key optional.
//
//   [skills]      types, quantiles, log_mean, log_sd, grid_start, grid_step,
//                 pareto_tail_index, pareto_from -- or levels = [...] with
//                 weights = [...] -- or file = "skills.csv" (report/skill_file.hpp)
//   [preferences] form, leisure_weight, consumption_curvature, labour_elasticity,
//                 labour_weight, max_hours, min_consumption
//   [welfare]     criterion = "utilitarian" | "inequality-averse" | "maximin" |
//                 "weighted", aversion, weights
//   [government]  revenue_per_type
//   [flat_tax]    rate_from, rate_to, rate_step
//   [refinement]  initial_step, min_step, balance_limit, max_passes
//   [schedule]    the schedule in force, as a schedule file gives it
//
// The keys, their ranges and meanings are those of the one list of keys
// (model/economy_keys.hpp; `optimal-tax-report --keys` prints it). A key left
// out keeps the built-in economy's value, but for one: a file that gives
// the distribution's types, mean, spread or tail and neither quantiles nor
// a grid key places its skills at exact quantiles. Anything else is refused with one
// line naming the file, the line, the key and what is allowed: an unknown
// section or key, a value of the wrong type or out of range, a key the
// economy would not read (levels beside distribution keys, an aversion
// without its criterion), and a file that cannot be read or is not TOML.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "model/economy.hpp"

namespace optimal_tax {

// The largest economy file read, in bytes.
inline constexpr std::size_t kMaxEconomyFileBytes = std::size_t{1} << 20;

// Where a schedule in force was written: its file, and the line of each
// of its keys there ("schedule.grant" -> 5), so that a refusal found only
// when the schedule is evaluated (no grant balances it, some type cannot
// reach the consumption floor) names the file, the line and the key, as a
// refusal on reading does. Empty where the schedule came from no file.
struct ScheduleSource {
  std::string file;
  std::map<std::string, std::size_t> lines;

  // "FILE:LINE: KEY: " for the key (without the line where the file does
  // not give the key), or "" without a file.
  std::string at(const std::string& key) const;
};

// The economy of the file, or the one-line reason it is refused (without the
// program's name); where it has a [schedule], where its keys stand.
struct EconomyFileResult {
  Economy economy;
  std::optional<std::string> error;
  ScheduleSource scheduleSource;
};

EconomyFileResult readEconomyFile(const std::filesystem::path& path);

// The same from text already read; name stands for the file in messages,
// and a skill file is read relative to directory (the working directory
// when empty). Keys of more than a few parts and values nested more than a
// few levels deep are refused before the text is parsed.
EconomyFileResult parseEconomy(const std::string& text, const std::string& name,
                               const std::filesystem::path& directory = {});

// Schedule files: the schedule in force, its keys at the top level of a
// TOML file (form = "brackets", thresholds = [...], ...: the keys of the
// [schedule] section of the one list), validated with the same messages as
// an economy file's. A CSV named by `file` is read relative to the schedule
// file; a schedule without a `name` takes its file's.
struct ScheduleFileResult {
  ScheduleOptions schedule;
  std::optional<std::string> error;
  ScheduleSource source;
};

ScheduleFileResult readScheduleFile(const std::filesystem::path& path, const Economy& economy);

ScheduleFileResult parseSchedule(const std::string& text, const std::string& name,
                                 const Economy& economy,
                                 const std::filesystem::path& directory = {});

}  // namespace optimal_tax
