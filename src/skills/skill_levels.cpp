#include "skills/skill_levels.hpp"

#include <cmath>

namespace optimal_tax {

namespace {

// The secant inversion, with the distribution function given either as a
// table or as the Riemann sum itself (table == nullptr).
SecantResult secantInversion(const CdfTable* table, double target) {
  auto cdf = [table](double x) {
    return table != nullptr ? tabulatedNormalCdf(*table, x)
                            : normalCdf(x, kLogSkillMean, kLogSkillSd);
  };
  double previous = kSkillSecantLow;
  double current = kSkillSecantHigh;
  double previousCdf = cdf(previous);
  SecantResult result;
  for (int iteration = 1; iteration <= kSkillSecantMaxIterations; ++iteration) {
    const double currentCdf = cdf(current);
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

double percentileTarget(TypeIndex i) {
  return static_cast<double>(i) * kPercentileWidth + kPercentileOffset;
}

}  // namespace

SecantResult solveLogSkill(const CdfTable& cdf, double target) {
  return secantInversion(&cdf, target);
}

void literalSkillLevels(SkillTable& n) {
  for (TypeIndex i = 1; i <= kTypeCount; ++i) {
    n[i] = std::exp(secantInversion(nullptr, percentileTarget(i)).logSkill);
  }
}

void skillLevels(SkillTable& n, CdfTable& cdf, std::array<int, kTypeCount + 1>* iterations) {
  buildCdfTable(kLogSkillMean, kLogSkillSd, cdf);
  for (TypeIndex i = 1; i <= kTypeCount; ++i) {
    const SecantResult found = solveLogSkill(cdf, percentileTarget(i));
    n[i] = std::exp(found.logSkill);
    if (iterations != nullptr) {
      (*iterations)[i] = found.iterations;
    }
  }
}

}  // namespace optimal_tax
