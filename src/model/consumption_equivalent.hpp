// Welfare in consumption equivalents: how much richer the best flat tax
// would have to make everybody to do as well as another schedule.
//
// The consumption equivalent of welfare W is the uniform proportional rise
// delta of every type's consumption in the flat tax's allocation that gives
// the same welfare:
//
//     W(flat allocation with c_i (1 + delta)) = W.
//
// Where consumption enters utility as ln c added to the rest, every utility
// rises by ln(1 + delta), and the criterion gives delta in closed form (S the
// sum of the welfare weights; N for equal types):
//
//     utilitarian, weighted:  delta = exp((W - W_flat) / S) - 1,
//     inequality-averse:      delta = (W / W_flat)^(-1 / eps) - 1,
//     maximin:                delta = exp(W - W_flat) - 1;
//
// otherwise delta is the root of the one-dimensional equation, found by
// bisection (welfare rises with delta). A fraction: 0.0026 is 0.26 %.
#pragma once

#include <optional>

#include "model/model.hpp"
#include "model/tables.hpp"

namespace optimal_tax {

// The closed form of the criterion, for consumption that enters utility as
// ln c; none where welfare is not comparable (not finite, no weight, or of
// the wrong sign for the ratio).
std::optional<double> closedFormConsumptionEquivalent(double welfare, double flatWelfare,
                                                      double weightSum,
                                                      const SocialWelfare& criterion);

// The closed form where it holds, the root otherwise. With participation
// the flat tax's transfer is scaled with every consumption: for ln c every
// expected utility then rises by the log of the factor, as every utility
// does.
std::optional<double> consumptionEquivalentOf(double welfare, const Allocation& flat,
                                              const SkillTable& n, const Model& model,
                                              double flatTransfer = 0.0);

// The root of W(flat allocation scaled by 1 + delta) = welfare, within
// -1 < delta < 1e6; none where no such delta exists.
std::optional<double> consumptionEquivalentByRoot(double welfare, const Allocation& flat,
                                                  const SkillTable& n, const Model& model,
                                                  double flatTransfer = 0.0);

}  // namespace optimal_tax
