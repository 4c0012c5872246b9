#include "skills/skill_levels.hpp"

#include <cmath>

#include "distributions/band_skill.hpp"
#include "distributions/sample_distribution.hpp"
#include "model/constants.hpp"

namespace optimal_tax {

namespace {

// The distribution function, either tabulated or summed afresh (table ==
// nullptr, with the grid given).
struct Cdf {
  const CdfTable* table = nullptr;
  CdfGrid grid;
  double operator()(double x) const {
    return table != nullptr ? tabulatedNormalCdf(*table, x) : normalCdf(x, grid);
  }
};

SecantResult secantInversion(const Cdf& cdf, double target) {
  double previous = cdf.grid.mean + kSkillSecantBelowMean;
  double current = cdf.grid.mean + kSkillSecantAboveMean;
  double previousCdf = cdf(previous);
  SecantResult result;
  result.status = SolveStatus::Failed;
  for (int iteration = 1; iteration <= kSkillSecantMaxIterations; ++iteration) {
    const double currentCdf = cdf(current);
    const double residual = target - currentCdf;
    const double next = residual * (current - previous) / (currentCdf - previousCdf) + current;
    previous = current;
    current = next;
    previousCdf = currentCdf;
    result.iterations = iteration;
    if (!std::isfinite(next)) {
      break;  // F was flat between the two points: no secant step exists
    }
    // The test is on the point just evaluated; the point kept is the new one.
    if (residual * residual < kSkillSecantTolerance) {
      result.status = SolveStatus::Converged;
      break;
    }
  }
  result.logSkill = current;
  return result;
}

// Bisection on the nondecreasing step function F for the point where it
// passes target: a bracket lo < hi with F(lo) < target <= F(hi) is widened
// from one standard deviation about the mean, then halved until it is as
// narrow as doubles allow. Failed when F never reaches target (the grid
// leaves too much out) within 2^60 standard deviations.
SecantResult bisectionInversion(const Cdf& cdf, double target) {
  SecantResult result;
  result.status = SolveStatus::Failed;
  double width = cdf.grid.sd;
  double lo = cdf.grid.mean - width;
  double hi = cdf.grid.mean + width;
  for (int widen = 0; widen < 60 && !(cdf(lo) < target); ++widen) {
    width *= 2.0;
    lo = cdf.grid.mean - width;
  }
  width = cdf.grid.sd;
  for (int widen = 0; widen < 60 && !(target <= cdf(hi)); ++widen) {
    width *= 2.0;
    hi = cdf.grid.mean + width;
  }
  if (!(cdf(lo) < target) || !(target <= cdf(hi))) {
    const double residual = target - cdf(hi);
    if (residual * residual < kSkillSecantTolerance) {
      // F stops short of target by less than the tolerance: the top of the
      // distribution the grid holds is the answer.
      result.logSkill = hi;
      result.status = SolveStatus::FellBack;
    }
    return result;
  }
  for (;;) {
    const double middle = lo + (hi - lo) / 2.0;
    if (!(lo < middle && middle < hi)) {
      break;
    }
    (cdf(middle) < target ? lo : hi) = middle;
  }
  result.logSkill = hi;
  result.status = SolveStatus::FellBack;
  return result;
}

SecantResult invert(const Cdf& cdf, double target) {
  const SecantResult secant = secantInversion(cdf, target);
  if (secant.status == SolveStatus::Converged) {
    return secant;
  }
  SecantResult fallback = bisectionInversion(cdf, target);
  fallback.iterations = secant.iterations;
  return fallback;
}

}  // namespace

double percentileTarget(TypeIndex i, int typeCount) {
  const double width = 1.0 / static_cast<double>(typeCount);
  const double offset = -0.5 / static_cast<double>(typeCount);
  return static_cast<double>(i) * width + offset;
}

SecantResult solveLogSkill(const CdfTable& cdf, double target) {
  return invert(Cdf{&cdf, cdf.grid}, target);
}

void literalSkillLevels(const Economy& economy, SkillTable& n) {
  const Cdf cdf{nullptr, cdfGrid(economy.skills)};
  const int typeCount = economy.typeCount();
  for (TypeIndex i = 1; i <= typeCount; ++i) {
    n[i] = std::exp(invert(cdf, percentileTarget(i, typeCount)).logSkill);
  }
}

namespace {

// n_i = exp(log_mean + log_sd z_i), z_i the exact normal quantile of type
// i's band midpoint, and above p0 the Pareto tail; strictly rising, as the
// quantiles are and as the tail rises from the skill where it joins.
SkillResult exactSkillLevels(const SkillOptions& skills, bool graded, SkillTable& n) {
  SkillResult result;
  const LogNormalWithTail distribution(skills.logMean, skills.logSd, skills.paretoTailIndex,
                                       skills.paretoFrom, skills.joinWidth);
  result.joinJump = distribution.joinJump();
  const std::vector<TypeBand> bands =
      graded ? typeBands(skills.types, true) : std::vector<TypeBand>{};
  for (TypeIndex i = 1; i <= skills.types; ++i) {
    n[i] = graded ? distribution.skillOfBand(bands[static_cast<std::size_t>(i - 1)])
                  : distribution.bandSkill(i, skills.types);
    if (!(n[i] > 0.0) || !std::isfinite(n[i]) || (i > 1 && !(n[i - 1] < n[i]))) {
      result.status = SolveStatus::Failed;
      result.failedType = i;
      result.notRising = i > 1 && n[i] > 0.0;
      return result;
    }
  }
  return result;
}

// The skills of a data file: each distinct skill a type, or N equal-mass
// types at the file's weighted quantiles of the band midpoints. The
// quantile of p is the least skill s_k whose cumulative weight reaches
// p times the total, compared as 2N C_k >= (2i - 1) W (exact for whole
// weights). Two types on one skill cannot be told apart: refused.
// Whether type i's skill lies above the one below; two types on one skill
// cannot be told apart, and the result says which (false then).
bool risesFromTheTypeBelow(const SkillTable& n, TypeIndex i, SkillResult& result) {
  if (i == 1 || n[i - 1] < n[i]) {
    return true;
  }
  result.status = SolveStatus::Failed;
  result.failedType = i;
  result.notRising = true;
  return false;
}

// The skills of a smoothed sample, or one with a fitted tail: the exact
// band-midpoint quantiles of its distribution.
SkillResult reshapedSkillLevels(const SkillOptions& skills, int typeCount, SkillTable& n) {
  SkillResult result;
  const bool smooth = skills.smoothing == SkillSmoothing::Kernel;
  const SampleDistribution distribution(
      skills.sample.skills, skills.sample.weights,
      smooth ? (skills.bandwidth > 0.0 ? skills.bandwidth : -1.0) : 0.0, skills.tailFrom,
      skills.joinWidth);
  result.bandwidth = distribution.bandwidth();
  result.joinJump = distribution.joinJump().value_or(0.0);
  if (distribution.tailFitted()) {
    result.tailIndex = distribution.tail().index;
    result.tailIndexError = distribution.tail().standardError;
  }
  const std::vector<double> skillsInOrder = distribution.bandSkills(typeCount);
  for (TypeIndex i = 1; i <= typeCount; ++i) {
    n[i] = skillsInOrder[static_cast<std::size_t>(i - 1)];
    if (!(n[i] > 0.0) || !std::isfinite(n[i])) {
      result.status = SolveStatus::Failed;
      result.failedType = i;
      return result;
    }
    if (!risesFromTheTypeBelow(n, i, result)) {
      return result;
    }
  }
  return result;
}

SkillResult fileSkillLevels(const SkillOptions& skills, int typeCount, SkillTable& n) {
  SkillResult result;
  const SkillSample& sample = skills.sample;
  if (skills.smoothing == SkillSmoothing::Kernel || skills.tailFrom > 0.0) {
    return reshapedSkillLevels(skills, typeCount, n);
  }
  if (skills.types == 0) {
    for (TypeIndex i = 1; i <= typeCount; ++i) {
      n[i] = sample.skills[static_cast<std::size_t>(i - 1)];
    }
    return result;
  }
  double total = 0.0;
  for (double w : sample.weights) {
    total += w;
  }
  const double bands = 2.0 * static_cast<double>(typeCount);
  std::size_t k = 0;
  double cumulative = sample.weights[0];
  for (TypeIndex i = 1; i <= typeCount; ++i) {
    const double target = static_cast<double>(2L * i - 1) * total;
    while (bands * cumulative < target && k + 1 < sample.skills.size()) {
      ++k;
      cumulative += sample.weights[k];
    }
    n[i] = sample.skills[k];
    if (!risesFromTheTypeBelow(n, i, result)) {
      return result;
    }
  }
  return result;
}

}  // namespace

double bandMiss(double skill, TypeIndex i, const SkillOptions& skills) {
  const double probability =
      0.5 * std::erfc(-(std::log(skill) - skills.logMean) / (skills.logSd * std::sqrt(2.0)));
  const double midpoint = (static_cast<double>(i) - 0.5) / static_cast<double>(skills.types);
  return std::fabs(probability - midpoint) * static_cast<double>(skills.types);
}

SkillResult skillLevels(const Economy& economy, SkillTable& n, CdfTable& cdf) {
  SkillResult result;
  const int typeCount = economy.typeCount();
  if (economy.skillsFromLevels()) {
    for (TypeIndex i = 1; i <= typeCount; ++i) {
      n[i] = economy.skills.levels[static_cast<std::size_t>(i - 1)];
    }
    return result;
  }
  if (economy.skillsFromFile()) {
    return fileSkillLevels(economy.skills, typeCount, n);
  }
  if (economy.skills.quantiles == SkillQuantiles::Exact) {
    return exactSkillLevels(economy.skills, economy.gradedTypes(), n);
  }
  buildCdfTable(cdfGrid(economy.skills), cdf);
  for (TypeIndex i = 1; i <= typeCount; ++i) {
    const SecantResult found = solveLogSkill(cdf, percentileTarget(i, typeCount));
    n[i] = std::exp(found.logSkill);
    if (found.status == SolveStatus::Failed || !(n[i] > 0.0) || !std::isfinite(n[i])) {
      result.status = SolveStatus::Failed;
      result.failedType = i;
      return result;
    }
    if (found.status == SolveStatus::FellBack) {
      ++result.fellBack;
      result.status = SolveStatus::FellBack;
    }
  }
  // Skills must rise from type to type; the step function and the secant
  // search's tolerance can give two types the same point when the bands are
  // narrow beside the grid.
  for (TypeIndex i = 1; i < typeCount; ++i) {
    if (!(n[i] < n[i + 1])) {
      result.status = SolveStatus::Failed;
      result.failedType = i + 1;
      result.notRising = true;
      return result;
    }
  }
  return result;
}

}  // namespace optimal_tax
