#include "model/consumption_equivalent.hpp"

#include <cmath>

#include "model/schedule_measures.hpp"
#include "model/type_masses.hpp"

namespace optimal_tax {

std::optional<double> consumptionEquivalent(double welfare, double flatWelfare, double weightSum,
                                            const WelfareOptions& criterion) {
  if (!std::isfinite(welfare) || !std::isfinite(flatWelfare) || !(weightSum > 0.0)) {
    return std::nullopt;
  }
  double delta = 0.0;
  if (criterion.criterion == WelfareCriterion::Utilitarian ||
      criterion.criterion == WelfareCriterion::Weighted) {
    // expm1 keeps the digits of a small gain.
    delta = std::expm1((welfare - flatWelfare) / weightSum);
  } else if (criterion.criterion == WelfareCriterion::Maximin) {
    delta = std::expm1(welfare - flatWelfare);
  } else {
    // Both sums are negative: -exp(-eps u) / eps < 0.
    if (!(welfare < 0.0) || !(flatWelfare < 0.0)) {
      return std::nullopt;
    }
    delta = std::expm1(-std::log(welfare / flatWelfare) / criterion.aversion);
  }
  return std::isfinite(delta) ? std::optional<double>(delta) : std::nullopt;
}

bool logConsumption(const PreferenceOptions& preferences) {
  return preferences.form == PreferenceForm::LogLeisure || preferences.consumptionCurvature == 1.0;
}

std::optional<double> consumptionEquivalentOf(double welfare, const Allocation& flat,
                                              const SkillTable& n, const Economy& economy) {
  if (logConsumption(economy.preferences)) {
    return consumptionEquivalent(welfare, totalWelfare(flat, n, economy),
                                 weightTotal(welfareWeights(economy), flat.typeCount()),
                                 economy.welfare);
  }
  return consumptionEquivalentByRoot(welfare, flat, n, economy);
}

std::optional<double> consumptionEquivalentByRoot(double welfare, const Allocation& flat,
                                                  const SkillTable& n, const Economy& economy) {
  auto welfareAt = [&](double delta) {
    Allocation scaled = flat;
    for (TypeIndex i = 1; i <= scaled.typeCount(); ++i) {
      scaled.c[i] = flat.c[i] * (1.0 + delta);
    }
    return totalWelfare(scaled, n, economy);
  };
  if (!std::isfinite(welfare)) {
    return std::nullopt;
  }
  // A bracket: consumption no lower than the feasibility floor allows, up
  // to a millionfold.
  double lo = 0.0;
  double hi = 0.0;
  for (double step = 1e-3; welfareAt(lo) > welfare && step < 1.0; step *= 2.0) {
    lo = -step;
  }
  for (double step = 1e-3; welfareAt(hi) < welfare && step <= 1e6; step *= 2.0) {
    hi = step;
  }
  if (!(welfareAt(lo) <= welfare) || !(welfare <= welfareAt(hi))) {
    return std::nullopt;
  }
  for (int k = 0; k < 200; ++k) {
    const double middle = lo + (hi - lo) / 2.0;
    if (!(lo < middle && middle < hi)) {
      break;
    }
    (welfareAt(middle) < welfare ? lo : hi) = middle;
  }
  return lo + (hi - lo) / 2.0;
}

}  // namespace optimal_tax
