// Economy files: an economy written in TOML, every key optional.
//
//   [skills]      types, log_mean, log_sd, grid_start, grid_step  -- or levels = [...]
//   [preferences] leisure_weight, max_hours, min_consumption
//   [welfare]     criterion = "utilitarian" | "inequality-averse", aversion
//   [government]  revenue_per_type
//   [flat_tax]    rate_from, rate_to, rate_step
//   [refinement]  initial_step, min_step, balance_limit, max_passes
//
// A key left out keeps the built-in economy's value. Anything else is
// refused with one line naming the file, the line, the key and what is
// allowed: an unknown section or key, a value of the wrong type or out of
// range, levels beside distribution keys, and a file that cannot be read or
// is not TOML.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "model/economy.hpp"

namespace optimal_tax {

// One key an economy file may hold, and where its value lives in Economy.
struct EconomyKey {
  enum class Kind { Integer, Real, Criterion, Levels };
  const char* section;
  const char* name;
  Kind kind;
  int& (*integer)(Economy&);
  double& (*real)(Economy&);

  std::string path() const { return std::string(section) + "." + name; }
};

// Every key, section by section, in the order the files and the JSON list them.
const std::vector<EconomyKey>& economyKeys();

// The key named section.key, or none.
const EconomyKey* findEconomyKey(const std::string& path);

// The economy of the file, or the one-line reason it is refused (without the
// program's name).
struct EconomyFileResult {
  Economy economy;
  std::optional<std::string> error;
};

EconomyFileResult readEconomyFile(const std::filesystem::path& path);

// The same from text already read; name stands for the file in messages.
EconomyFileResult parseEconomy(const std::string& text, const std::string& name);

// "utilitarian" or "inequality-averse".
const char* criterionName(WelfareCriterion criterion);

}  // namespace optimal_tax
