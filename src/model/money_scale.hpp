// Money in the units an economy is given in, and in the units it is solved in.
//
// An economy may give its money amounts (skills, incomes, grants, the
// revenue requirement, thresholds, the consumption floor) in annual
// currency units, up to kMaxMoneyAmount. Its solve runs on a scale of its
// own, S: where the median skill lies beyond a factor of kModelUnitsReach
// of 1, the power of two nearest it, and every amount is divided by S, so
// that the typical skill is about 1 and the solver's tolerances, steps and
// bounds keep their meaning. A power of two divides and multiplies back
// without rounding. An economy counted in units near its typical skill
// (the built-in one, every economy of skills about 1) has S = 1 and is
// solved exactly as given.
//
// Preferences stay the same when money is counted in units of S:
//   log-leisure       ln(S c) = ln c + ln S: nothing changes but a constant;
//   isoelastic        U(S c) = S^(1-gamma) U(c) + const, so the labour weight
//                     becomes w / S^(1-gamma) and the aversion a S^(1-gamma);
//   no-income-effect  v counts money: the labour weight becomes w / S, and
//                     U(S x) as above for the aversion.
// A power schedule c = level z^(1-p) + grant keeps its shape with level S^-p.
// Utility is then measured with money in units of S; the refinement's steps
// are moves of that size too.
#pragma once

#include "model/economy.hpp"

namespace optimal_tax {

// Median skills within this factor of 1 are solved in the units given.
inline constexpr double kModelUnitsReach = 16.0;

// The median skill of the economy as given: of its levels, its sample, or
// its distribution (exp(log_mean)), by population weight.
double medianSkill(const Economy& given);

// S: 1 for a median skill within kModelUnitsReach of 1, otherwise the power
// of two nearest it.
double moneyScaleOf(const Economy& given);

// The economy in units of S: every money amount divided by S (exactly),
// the preferences and the aversion as above. The identity when S = 1.
Economy inModelUnits(const Economy& given, double scale);

// A schedule in force in units of S.
ScheduleOptions scheduleInModelUnits(const ScheduleOptions& given, double scale);

}  // namespace optimal_tax
