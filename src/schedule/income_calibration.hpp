// From observed incomes to skills: each earner's skill read back from the
// choice it made under the schedule in force.
//
// Under any schedule the income a worker chooses rises with its skill
// (a higher skill finds income cheaper in hours, and the preferences cross
// once), so each observed income z names the skills that choose it:
//   - on the interior of a linear piece of rate t, one skill: the root of the
//     worker's first-order condition on the line of slope 1 - t through
//     (z, z - T(z)) (Preferences::skillChoosingOnLine, closed form for every
//     form), checked by choosing under the whole schedule again;
//   - at a kink where the rate rises (or a bundle of a menu), an interval of
//     skills [n_lo, n_hi] that all bunch there. The earners observed within
//     kink_window z_k of the kink are spread over it evenly in log skill, by
//     the midpoints of their cumulative weight;
//   - at zero income, every skill below the one at which work starts, n_0.
//     The data cannot say how far below; the earners are spread evenly in log
//     skill over a band under n_0 as wide as the band above it that the
//     lowest workers of the same total weight fill, as if the density of log
//     skill ran on across the threshold.
// An income no skill chooses (inside a piece whose rate is 1 or more, in a
// stretch the schedule makes no one prefer, or zero income where everybody
// works) is refused with the rows that hold it, left out, or moved to the
// nearest income some skill chooses and calibrated there: where the choice
// jumps over it (a marginal rate that falls makes the skill at the jump
// indifferent between the incomes on both sides), the nearer of the two.
// The rows left out or moved are listed in the counts.
#pragma once

#include <string>
#include <vector>

#include "model/economy.hpp"
#include "model/preferences.hpp"
#include "schedule/tax_schedule.hpp"

namespace optimal_tax {

// One row of an income file.
struct IncomeRow {
  double income = 0.0;
  double weight = 1.0;
  long line = 0;  // in its file, for messages
};

// The skills bunching at one kink and the earners placed on them.
struct KinkBunching {
  double income = 0.0;
  double lowestSkill = 0.0;
  double highestSkill = 0.0;
  long rows = 0;
  double weight = 0.0;
};

struct IncomeCalibration {
  SkillSample sample;  // distinct skills, rising, with their weights
  CalibrationCounts counts;
  std::vector<KinkBunching> kinks;  // only kinks where some skill bunches
  // Empty when every row was calibrated; otherwise what is wrong, naming rows.
  std::string failure;

  bool calibrated() const { return failure.empty(); }
};

// The skills of the rows' earners under the schedule, for the preferences
// given. kinkWindow is the share of a kink's income within which an observed
// income counts as the kink's; unchosen what becomes of an income no skill
// chooses.
IncomeCalibration calibrateIncomes(const std::vector<IncomeRow>& rows, const TaxSchedule& schedule,
                                   const Preferences& preferences, double kinkWindow,
                                   UnchosenIncomes unchosen = UnchosenIncomes::Refuse);

// The economy's sample calibrated from its income sample under its
// calibration schedule and its own preferences (skills.sample and
// skills.calibration set); "" on success, or why some rows cannot be.
std::string calibrateEconomySkills(Economy& economy);

}  // namespace optimal_tax
