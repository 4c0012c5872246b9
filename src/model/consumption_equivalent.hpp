// Welfare in consumption equivalents: how much richer the best flat tax
// would have to make everybody to do as well as another schedule.
//
// The consumption equivalent of welfare W is the uniform proportional rise
// delta of every type's consumption in the flat tax's allocation that gives
// the same welfare:
//
//     W(flat allocation with c_i (1 + delta)) = W.
//
// With log consumption every utility rises by ln(1 + delta), so in closed
// form, with S the sum of the welfare weights (N for equal types; the masses
// times the social weights for the weighted criterion),
//
//     utilitarian, weighted:  delta = exp((W - W_flat) / S) - 1,
//     inequality-averse:      delta = (W / W_flat)^(-1 / eps) - 1,
//     maximin:                delta = exp(W - W_flat) - 1,
//
// and in general delta is the root of the one-dimensional equation, found by
// bisection (welfare rises with delta). A fraction: 0.0026 is 0.26 %.
#pragma once

#include <optional>

#include "model/economy.hpp"
#include "model/tables.hpp"

namespace optimal_tax {

// The closed form for the economy's utility; none where welfare is not
// comparable (not finite, or of the wrong sign for the ratio).
std::optional<double> consumptionEquivalent(double welfare, double flatWelfare, double weightSum,
                                            const WelfareOptions& criterion);

// Whether the closed forms hold: consumption enters utility as ln c
// (log-leisure, or isoelastic with curvature 1).
bool logConsumption(const PreferenceOptions& preferences);

// The closed form where it holds, the root otherwise.
std::optional<double> consumptionEquivalentOf(double welfare, const Allocation& flat,
                                              const SkillTable& n, const Economy& economy);

// The root of W(flat allocation scaled by 1 + delta) = welfare, within
// -1 < delta < 1e6; none where no such delta exists.
std::optional<double> consumptionEquivalentByRoot(double welfare, const Allocation& flat,
                                                  const SkillTable& n, const Economy& economy);

}  // namespace optimal_tax
