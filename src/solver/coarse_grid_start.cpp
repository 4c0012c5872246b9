#include "solver/coarse_grid_start.hpp"

#include <vector>

#include "solver/neighbour_incentive_rows.hpp"

namespace optimal_tax {

std::optional<Economy> withFewerTypes(const Economy& economy, int types) {
  const bool typesChosen =
      !economy.skillsFromLevels() && !(economy.skillsFromFile() && economy.skills.types == 0);
  if (!typesChosen || types < kMinTypes || types >= economy.typeCount()) {
    return std::nullopt;
  }
  Economy fewer = economy;
  fewer.skills.types = types;
  return fewer;
}

namespace {

// The value at skill n of a quantity known at rising skills `at` (one per
// entry of `values`), on the lines between them and held beyond the ends.
double onLines(const std::vector<double>& at, const std::vector<double>& values, double n,
               std::size_t& k) {
  const std::size_t last = at.size() - 1;
  while (k + 1 < last && at[k + 1] <= n) {
    ++k;
  }
  if (last == 0 || n <= at[0]) {
    return values[0];
  }
  if (n >= at[last]) {
    return values[last];
  }
  const double w = (n - at[k]) / (at[k + 1] - at[k]);
  return values[k] + w * (values[k + 1] - values[k]);
}

}  // namespace

Allocation carriedToFinerGrid(const SkillTable& coarseSkills, const Allocation& coarse,
                              const SkillTable& fineSkills) {
  const int coarseTypes = coarse.typeCount();
  const int fineTypes = static_cast<int>(fineSkills.size()) - 1;
  const std::vector<double> skills(coarseSkills.begin() + 1, coarseSkills.end());
  const std::vector<double> consumption(coarse.c.begin() + 1, coarse.c.end());
  std::vector<double> hours(static_cast<std::size_t>(coarseTypes));
  for (TypeIndex k = 1; k <= coarseTypes; ++k) {
    hours[k - 1] = coarse.z[k] / coarseSkills[k];
  }
  Allocation fine(fineTypes);
  std::size_t k = 0;
  for (TypeIndex i = 1; i <= fineTypes; ++i) {
    std::size_t same = k;  // both lines are read at the same place
    fine.c[i] = onLines(skills, consumption, fineSkills[i], k);
    fine.z[i] = onLines(skills, hours, fineSkills[i], same) * fineSkills[i];
  }
  return fine;
}

Multipliers carriedMultipliers(const SkillTable& coarseSkills, const Multipliers& coarse,
                               const SkillTable& fineSkills) {
  const int coarseTypes = static_cast<int>(coarseSkills.size()) - 1;
  const int fineTypes = static_cast<int>(fineSkills.size()) - 1;
  const std::size_t coarseUnknowns = 2 * static_cast<std::size_t>(coarseTypes) + 1;
  const std::size_t coarseRows = 1 + NeighbourIncentiveRows::rowCount(coarseTypes);
  if (coarseTypes < 2 || fineTypes < 2 || coarse.rows.size() != coarseRows ||
      coarse.lowerBounds.size() != coarseUnknowns || coarse.upperBounds.size() != coarseUnknowns) {
    return {};
  }
  Multipliers fine;
  fine.rows.assign(1 + NeighbourIncentiveRows::rowCount(fineTypes), 0.0);
  fine.lowerBounds.assign(2 * static_cast<std::size_t>(fineTypes) + 1, 0.0);
  fine.upperBounds.assign(fine.lowerBounds.size(), 0.0);
  // Each type's bounds: consumption's, then income's, at its skill.
  const std::vector<double> skills(coarseSkills.begin() + 1, coarseSkills.end());
  for (int part = 0; part < 2; ++part) {
    for (const bool upper : {false, true}) {
      const std::vector<double>& from = upper ? coarse.upperBounds : coarse.lowerBounds;
      std::vector<double>& to = upper ? fine.upperBounds : fine.lowerBounds;
      const std::vector<double> values(from.begin() + part * coarseTypes,
                                       from.begin() + (part + 1) * coarseTypes);
      std::size_t k = 0;
      for (TypeIndex i = 1; i <= fineTypes; ++i) {
        to[static_cast<std::size_t>(part * fineTypes + i - 1)] =
            onLines(skills, values, fineSkills[i], k);
      }
    }
  }
  fine.lowerBounds.back() = coarse.lowerBounds.back();  // the transfer's
  fine.upperBounds.back() = coarse.upperBounds.back();
  fine.rows[0] = coarse.rows[0];  // the budget's: the value of revenue
  // A pair's row at the middle of its two skills. Its multiplier adds up
  // what the types above the pair give up to keep it (their weights less
  // the value of their revenue), one term a type: on a grid of r times as
  // many types, r times as much at the same skill.
  std::vector<double> middles(static_cast<std::size_t>(coarseTypes - 1));
  for (TypeIndex q = 1; q < coarseTypes; ++q) {
    middles[q - 1] = 0.5 * (coarseSkills[q] + coarseSkills[q + 1]);
  }
  const double ratio = static_cast<double>(fineTypes - 1) / (coarseTypes - 1);
  for (int block = 0; block < NeighbourIncentiveRows::kBlocks; ++block) {
    std::vector<double> values(middles.size());
    for (TypeIndex q = 1; q < coarseTypes; ++q) {
      values[q - 1] = coarse.rows[NeighbourIncentiveRows::pairRow(coarseTypes, block, q)];
    }
    std::size_t k = 0;
    for (TypeIndex i = 1; i < fineTypes; ++i) {
      const double middle = 0.5 * (fineSkills[i] + fineSkills[i + 1]);
      fine.rows[NeighbourIncentiveRows::pairRow(fineTypes, block, i)] =
          ratio * onLines(middles, values, middle, k);
    }
  }
  return fine;
}

}  // namespace optimal_tax
