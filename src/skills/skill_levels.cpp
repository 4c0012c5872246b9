#include "skills/skill_levels.hpp"

#include <cmath>

namespace optimal_tax {

SecantResult solveLogSkill(const CdfTable& cdf, double target) {
  double previous = kSkillSecantLow;
  double current = kSkillSecantHigh;
  double previousCdf = tabulatedNormalCdf(cdf, previous);
  SecantResult result;
  for (int iteration = 1; iteration <= kSkillSecantMaxIterations; ++iteration) {
    const double currentCdf = tabulatedNormalCdf(cdf, current);
    const double residual = target - currentCdf;
    const double next = residual * (current - previous) / (currentCdf - previousCdf) + current;
    previous = current;
    current = next;
    previousCdf = currentCdf;
    result.iterations = iteration;
    // The test is on the point just evaluated; the point kept is the new one.
    if (residual * residual < kSkillSecantTolerance) {
      break;
    }
  }
  result.logSkill = current;
  return result;
}

void skillLevels(SkillTable& n, CdfTable& cdf, std::array<int, kTypeCount + 1>* iterations) {
  buildCdfTable(kLogSkillMean, kLogSkillSd, cdf);
  for (TypeIndex i = 1; i <= kTypeCount; ++i) {
    const double target = static_cast<double>(i) * kPercentileWidth + kPercentileOffset;
    const SecantResult found = solveLogSkill(cdf, target);
    n[i] = std::exp(found.logSkill);
    if (iterations != nullptr) {
      (*iterations)[i] = found.iterations;
    }
  }
}

}  // namespace optimal_tax
