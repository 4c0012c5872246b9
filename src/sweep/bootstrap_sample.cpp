#include "sweep/bootstrap_sample.hpp"

#include "schedule/income_calibration.hpp"
#include "sweep/elasticity_target.hpp"

namespace optimal_tax {

namespace {

// One step of splitmix64: the state advanced and its output mixed.
std::uint64_t nextDraw(std::uint64_t& state) {
  state += 0x9E3779B97F4A7C15ULL;
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// The row a draw lands on: its top 32 bits, a fraction of 2^32, times the
// rows (a sample has at most a million rows, so the product fits).
std::size_t rowOf(std::uint64_t draw, std::size_t rows) {
  return static_cast<std::size_t>(((draw >> 32) * static_cast<std::uint64_t>(rows)) >> 32);
}

}  // namespace

std::string bootstrapRefusal(const Economy& economy) {
  if (economy.calibratedFromIncomes() || !economy.skills.file.empty()) {
    return "";
  }
  return "the bootstrap draws the economy's sample again, and this economy's skills come from " +
         std::string(economy.skillsFromLevels() ? "levels given one by one (skills.levels)"
                                                : "a distribution") +
         ", not a sample (skills.income_file or skills.file)";
}

std::vector<std::size_t> replicateRows(std::size_t rows, std::uint64_t seed, int replicate) {
  // The stream of replicate r starts at the seed mixed with r's own mixed
  // value, so that neighbouring replicates share nothing.
  auto number = static_cast<std::uint64_t>(replicate);
  std::uint64_t state = seed ^ nextDraw(number);
  std::vector<std::size_t> drawn(rows);
  for (std::size_t k = 0; k < rows; ++k) {
    drawn[k] = rowOf(nextDraw(state), rows);
  }
  return drawn;
}

std::optional<Economy> replicateEconomy(const Economy& economy, std::uint64_t seed, int replicate,
                                        std::string& why) {
  Economy drawn = economy;
  why.clear();
  if (economy.calibratedFromIncomes()) {
    const IncomeSample& given = economy.skills.incomeSample;
    IncomeSample& sample = drawn.skills.incomeSample;
    sample = IncomeSample{};
    for (const std::size_t row : replicateRows(given.incomes.size(), seed, replicate)) {
      sample.incomes.push_back(given.incomes[row]);
      sample.weights.push_back(given.weights[row]);
      sample.lines.push_back(given.lines[row]);
    }
    why = calibrateEconomySkills(drawn);
  } else {
    const SkillSample& given = economy.skills.sample;
    std::vector<WeightedSkill> rows;
    for (const std::size_t row : replicateRows(given.skills.size(), seed, replicate)) {
      rows.push_back(WeightedSkill{given.skills[row], given.weights[row]});
    }
    drawn.skills.sample = mergedSample(std::move(rows));
  }
  // The targets are met again for the replicate, as for the sample.
  if (why.empty()) {
    std::string key;
    why = meetTargets(drawn, key);
  }
  if (!why.empty()) {
    return std::nullopt;
  }
  return drawn;
}

}  // namespace optimal_tax
