// The parts of a separable utility for one bundle moved by small steps,
// remembered from one rebuild to the next.
//
// Where utility is a consumption part plus an hours part, u = A(c) + B(l)
// (ln c + beta ln(1 - l) for log-leisure preferences), the refinement values
// a type's bundle moved by -h, 0, +h in consumption and in income, to its own
// skill and to its two neighbours'. The three moved consumptions share their
// consumption parts among the three skills; only the hours parts are taken
// per skill. A type that moved one step usually has two of its three moved
// consumptions and incomes exactly as before (c + h is the same double as
// last pass's moved c + h), and every part is a pure function of its
// argument, so a rebuild takes the remembered part of an argument it has
// seen and computes a part only for a new one. The hours parts also depend
// on the skill they were taken for, which is remembered with them.
//
// Each remembered entry is still the part of the same operand, so a sum of
// two parts is bundleUtility's value, bit for bit.
#pragma once

#include <array>
#include <cmath>
#include <limits>

#include "model/constants.hpp"

namespace optimal_tax {

// One type's bundle moved by each of the three steps, and the skills it is
// valued for: slot 0 the type's own, 1 the next-higher type's, 2 the
// next-lower type's; a slot not read has no neighbour there.
struct MovedBundle {
  static constexpr int kSkills = 3;
  std::array<double, kMoveCount> consumption;
  std::array<double, kMoveCount> income;
  std::array<double, kSkills> skill;
  std::array<bool, kSkills> read;
};

// The parts one type's rows were last built from.
struct MovedBundleParts {
  static constexpr int kSkills = MovedBundle::kSkills;
  std::array<double, kMoveCount> consumption;
  // The consumption part, or 0 where the consumption is infeasible (no part
  // of it is taken).
  std::array<double, kMoveCount> consumptionPart;
  std::array<double, kMoveCount> income;
  std::array<double, kSkills> skill;
  std::array<std::array<bool, kMoveCount>, kSkills> hoursFeasible;
  // The hours part where the hours are feasible, kInfeasible elsewhere.
  std::array<std::array<double, kMoveCount>, kSkills> hoursPart;

  // Nothing remembered: NaN equals no argument.
  MovedBundleParts();
};

// For each of the three new arguments, the index of the remembered argument
// equal to it, or -1. Equal doubles give equal parts (a zero of either sign
// gives the same parts too).
inline std::array<int, kMoveCount> rememberedIndices(
    const std::array<double, kMoveCount>& remembered,
    const std::array<double, kMoveCount>& arguments) {
  std::array<int, kMoveCount> seen{};
  for (int m = 0; m < kMoveCount; ++m) {
    seen[m] = -1;
    for (int k = 0; k < kMoveCount; ++k) {
      if (remembered[k] == arguments[m]) {
        seen[m] = k;
        break;
      }
    }
  }
  return seen;
}

// The parts of the moved bundle into parts, for preferences of the given
// separable form, whose consumptionPart and hoursPart are called directly
// (the form's own, so that they are compiled into the loop). A slot not read
// forgets its skill, so that its parts, which belong to older incomes, are
// never taken for these.
template <class Form>
void takeMovedBundleParts(const Form& form, const MovedBundle& bundle, MovedBundleParts& parts) {
  const std::array<int, kMoveCount> seenConsumption =
      rememberedIndices(parts.consumption, bundle.consumption);
  std::array<double, kMoveCount> consumptionPart{};
  for (int m = 0; m < kMoveCount; ++m) {
    if (seenConsumption[m] >= 0) {
      consumptionPart[m] = parts.consumptionPart[seenConsumption[m]];
    } else {
      consumptionPart[m] = bundle.consumption[m] < form.minConsumption
                               ? 0.0
                               : form.Form::consumptionPart(bundle.consumption[m]);
    }
  }
  parts.consumption = bundle.consumption;
  parts.consumptionPart = consumptionPart;
  const std::array<int, kMoveCount> seenIncome = rememberedIndices(parts.income, bundle.income);
  for (int slot = 0; slot < MovedBundle::kSkills; ++slot) {
    const double skill = bundle.skill[slot];
    if (!bundle.read[slot]) {
      parts.skill[slot] = std::numeric_limits<double>::quiet_NaN();
      continue;
    }
    const bool sameSkill = parts.skill[slot] == skill;
    std::array<bool, kMoveCount> feasible{};
    std::array<double, kMoveCount> hoursPart{};
    for (int m = 0; m < kMoveCount; ++m) {
      const int seen = sameSkill ? seenIncome[m] : -1;
      if (seen >= 0) {
        feasible[m] = parts.hoursFeasible[slot][seen];
        hoursPart[m] = parts.hoursPart[slot][seen];
      } else {
        const double hours = bundle.income[m] / skill;
        feasible[m] = !(hours < 0.0 || hours > form.maxHours);
        hoursPart[m] = feasible[m] ? form.Form::hoursPart(hours) : kInfeasible;
      }
    }
    parts.skill[slot] = skill;
    parts.hoursFeasible[slot] = feasible;
    parts.hoursPart[slot] = hoursPart;
  }
  parts.income = bundle.income;
}

}  // namespace optimal_tax
