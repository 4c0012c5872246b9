#include "solver/coarse_grid_start.hpp"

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

Allocation carriedToFinerGrid(const SkillTable& coarseSkills, const Allocation& coarse,
                              const SkillTable& fineSkills) {
  const int coarseTypes = coarse.typeCount();
  const int fineTypes = static_cast<int>(fineSkills.size()) - 1;
  auto hours = [&](TypeIndex k) { return coarse.z[k] / coarseSkills[k]; };
  Allocation fine(fineTypes);
  TypeIndex k = 1;  // the coarse type at or below the fine one, while there is one above
  for (TypeIndex i = 1; i <= fineTypes; ++i) {
    const double n = fineSkills[i];
    while (k + 1 < coarseTypes && coarseSkills[k + 1] <= n) {
      ++k;
    }
    double c = 0.0;
    double l = 0.0;
    if (coarseTypes == 1 || n <= coarseSkills[1]) {
      c = coarse.c[1];
      l = hours(1);
    } else if (n >= coarseSkills[coarseTypes]) {
      c = coarse.c[coarseTypes];
      l = hours(coarseTypes);
    } else {
      const double w = (n - coarseSkills[k]) / (coarseSkills[k + 1] - coarseSkills[k]);
      c = coarse.c[k] + w * (coarse.c[k + 1] - coarse.c[k]);
      l = hours(k) + w * (hours(k + 1) - hours(k));
    }
    fine.c[i] = c;
    fine.z[i] = l * n;
  }
  return fine;
}

}  // namespace optimal_tax
