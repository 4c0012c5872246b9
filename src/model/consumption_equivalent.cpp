/*
 * Turns a welfare level into delta, the proportional rise in consumption over the flat tax's
 * allocation that gives the same welfare. When utility is ln c, consumptionEquivalentOf asks the
 * criterion for the closed form; otherwise consumptionEquivalentByRoot brackets delta by doubling
 * steps and bisects.
 */
#include "model/consumption_equivalent.hpp"

#include <cmath>

#include "model/participation_measures.hpp"
#include "model/schedule_measures.hpp"
#include "model/type_masses.hpp"

namespace optimal_tax {

std::optional<double> closedFormConsumptionEquivalent(double welfare, double flatWelfare,
                                                      double weightSum,
                                                      const SocialWelfare& criterion) {
  // The negated test also rejects a NaN weight sum.
  if (!std::isfinite(welfare) || !std::isfinite(flatWelfare) || !(weightSum > 0.0)) {
    return std::nullopt;
  }
  const std::optional<double> delta =
      criterion.logConsumptionEquivalent(welfare, flatWelfare, weightSum);
  // A delta that the criterion gives but that is not finite becomes none.
  return delta && std::isfinite(*delta) ? delta : std::nullopt;
}

std::optional<double> consumptionEquivalentOf(double welfare, const Allocation& flat,
                                              const SkillTable& n, const Model& model,
                                              double flatTransfer) {
  if (!model.preferences->logConsumption()) {
    return consumptionEquivalentByRoot(welfare, flat, n, model, flatTransfer);
  }
  return closedFormConsumptionEquivalent(welfare, welfareOf(flat, flatTransfer, n, model),
                                         weightTotal(model.welfareWeights, flat.typeCount()),
                                         *model.criterion);
}

std::optional<double> consumptionEquivalentByRoot(double welfare, const Allocation& flat,
                                                  const SkillTable& n, const Model& model,
                                                  double flatTransfer) {
  auto welfareAt = [&](double delta) {
    // Each evaluation copies the whole flat allocation and scales the transfer by the same factor.
    Allocation scaled = flat;
    for (TypeIndex i = 1; i <= scaled.typeCount(); ++i) {
      scaled.c[i] = flat.c[i] * (1.0 + delta);
    }
    return welfareOf(scaled, flatTransfer * (1.0 + delta), n, model);
  };
  if (!std::isfinite(welfare)) {
    return std::nullopt;
  }
  // A bracket: consumption no lower than the feasibility floor allows, up
  // to a millionfold.
  double lo = 0.0;
  double hi = 0.0;
  // Lo steps down through -0.001, -0.002, ... and stops at -0.512 at most, keeping consumption
  // well above zero.
  for (double step = 1e-3; welfareAt(lo) > welfare && step < 1.0; step *= 2.0) {
    lo = -step;
  }
  // Hi doubles from 0.001 up to at most 0.001 * 2^29, about 536,871.
  for (double step = 1e-3; welfareAt(hi) < welfare && step <= 1e6; step *= 2.0) {
    hi = step;
  }
  // No bracket means no root; the negations also turn NaN welfare into none.
  if (!(welfareAt(lo) <= welfare) || !(welfare <= welfareAt(hi))) {
    return std::nullopt;
  }
  for (int k = 0; k < 200; ++k) {
    const double middle = lo + (hi - lo) / 2.0;
    // Stops once the midpoint can no longer be told apart from an end in double precision.
    if (!(lo < middle && middle < hi)) {
      break;
    }
    (welfareAt(middle) < welfare ? lo : hi) = middle;
  }
  return lo + (hi - lo) / 2.0;
}

}  // namespace optimal_tax
