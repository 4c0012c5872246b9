#include "model/money_scale.hpp"

#include <cmath>

namespace optimal_tax {

namespace {

// The least value whose cumulative weight reaches half of the total
// (weights empty: all alike).
double weightedMedian(const std::vector<double>& values, const std::vector<double>& weights) {
  if (weights.empty()) {
    return values[values.size() / 2];
  }
  double total = 0.0;
  for (double w : weights) {
    total += w;
  }
  double cumulative = 0.0;
  for (std::size_t k = 0; k < values.size(); ++k) {
    cumulative += weights[k];
    if (2.0 * cumulative >= total) {
      return values[k];
    }
  }
  return values.back();
}

// A cost of working is a difference of utilities: in units of S it is the
// given one divided by the utility unit S^(1 - gamma) (ln S cancels from a
// difference of log-leisure utilities).
void scaleCostsOfWorking(ParticipationOptions& participation, double utilityUnit) {
  participation.costMean /= utilityUnit;
  participation.costScale /= utilityUnit;
}

void divide(std::vector<double>& values, double scale) {
  for (double& v : values) {
    v /= scale;
  }
}

}  // namespace

double medianSkill(const Economy& given) {
  const SkillOptions& skills = given.skills;
  if (given.skillsFromLevels()) {
    return weightedMedian(skills.levels, skills.weights);
  }
  if (given.skillsFromFile()) {
    return skills.sample.skills.empty()
               ? 1.0
               : weightedMedian(skills.sample.skills, skills.sample.weights);
  }
  return std::exp(skills.logMean);
}

double moneyScaleOf(const Economy& given) {
  const double median = medianSkill(given);
  if (!(median >= 1.0 / kModelUnitsReach && median <= kModelUnitsReach)) {
    // NaN and non-positive medians included: the validation refuses them.
    if (!(median > 0.0) || !std::isfinite(median)) {
      return 1.0;
    }
  } else {
    return 1.0;
  }
  return std::ldexp(1.0, static_cast<int>(std::lround(std::log2(median))));
}

ScheduleOptions scheduleInModelUnits(const ScheduleOptions& given, double scale) {
  if (scale == 1.0) {
    return given;
  }
  ScheduleOptions s = given;
  divide(s.thresholds, scale);
  divide(s.incomes, scale);
  divide(s.taxes, scale);
  divide(s.consumptions, scale);
  divide(s.fileData.incomes, scale);
  divide(s.fileData.values, scale);
  s.grant /= scale;
  s.level *= std::pow(scale, -s.progressivity);
  return s;
}

Economy inModelUnits(const Economy& given, double scale) {
  if (scale == 1.0) {
    return given;
  }
  Economy e = given;
  SkillOptions& skills = e.skills;
  divide(skills.levels, scale);
  divide(skills.sample.skills, scale);
  const double logScale = std::log(scale);
  skills.logMean -= logScale;
  skills.gridStart -= logScale;
  PreferenceOptions& p = e.preferences;
  p.minConsumption /= scale;
  // U(S x) = S^(1 - gamma) U(x) + const.
  const double utilityUnit = std::pow(scale, 1.0 - p.consumptionCurvature);
  switch (p.form) {
    case PreferenceForm::LogLeisure:
      break;
    case PreferenceForm::Isoelastic:
      p.labourWeight /= utilityUnit;
      e.welfare.aversion *= utilityUnit;
      scaleCostsOfWorking(e.participation, utilityUnit);
      break;
    case PreferenceForm::NoIncomeEffect:
      p.labourWeight /= scale;
      e.welfare.aversion *= utilityUnit;
      scaleCostsOfWorking(e.participation, utilityUnit);
      break;
  }
  e.government.revenuePerType /= scale;
  e.reform.minThresholdGap /= scale;
  e.schedule = scheduleInModelUnits(given.schedule, scale);
  // The incomes and the schedule they were earned under, so that the
  // sample calibrated from them in these units is the one divided by S.
  divide(skills.incomeSample.incomes, scale);
  skills.calibrationSchedule = scheduleInModelUnits(given.skills.calibrationSchedule, scale);
  return e;
}

}  // namespace optimal_tax
