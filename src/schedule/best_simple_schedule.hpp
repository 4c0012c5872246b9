// The best schedule of a simple form (schedule/simple_form.hpp): the
// parameters that maximise the economy's welfare criterion among schedules
// of that form raising the revenue requirement, every type choosing its
// best income under each (bunching at kinks included), within the limits a
// reform faces (model/economy.hpp, ReformLimits).
//
// At each point of the form's box the grant balances the budget
// (schedule/form_objective.hpp). Welfare is then a function of at most
// 2K - 1 parameters that is not concave, and not smooth where a threshold
// crosses a type's income: with few types a threshold's welfare is a saw
// of teeth, a type wide each. So the search is global:
//   1. screening: the points of a low-discrepancy (Halton) set over the box
//      and the starts the form suggests (the benchmark flat tax; a schedule
//      in force's own parameters; the best schedule of one bracket fewer,
//      split in two, so that K brackets never do worse than K - 1), ranked;
//   2. from each of the best few distinct points, a quasi-Newton ascent up
//      the envelope of the teeth (gradients by differences a few types
//      wide), then a simplex search, which needs no gradient, to settle on
//      a tooth; the searches run on threads, each from the screening's
//      state, so that the answer is the same bits on any number;
//   3. the best point reached polished: each coordinate scanned around it,
//      and searched again from a better point, while that improves it.
// How many of the searches reached the answer says how sure it is.
//
// A limit is ranked, not penalised: a schedule that meets every limit
// beats any that does not, and among those that do not, the one that
// misses by least wins; where no schedule reached meets them, that one is
// reported with what it misses by.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/economy.hpp"
#include "model/model.hpp"
#include "model/tables.hpp"
#include "schedule/box_quasi_newton.hpp"
#include "schedule/form_objective.hpp"
#include "schedule/schedule_outcome.hpp"
#include "schedule/simple_form.hpp"
#include "schedule/simplex_search.hpp"

namespace optimal_tax {

struct BestScheduleSettings {
  // Points of the low-discrepancy set screened, per parameter of the form;
  // for brackets where types are few, more: as many as screeningChoices
  // type choices buy (the welfare of a threshold among few types is
  // jagged, and each point is cheap), at most mostScreened.
  int screeningPerParameter = 12;
  double screeningChoices = 4e5;
  int mostScreened = 4096;
  // Searches run, besides the form's own starts: 2 + parameters where 0,
  // and for brackets where types are few up to as many as searchChoices
  // buy, at most mostSearches.
  int searches = 0;
  double searchChoices = 2e3;
  int mostSearches = 16;
  // Searches whose welfare lies within this of the best, relative to
  // 1 + |best|, reached it.
  double sameAnswer = 1e-9;
  // The polish of the best point: rounds of scans of each coordinate over
  // polishWidth either side, at as many points a side as polishChoices
  // type choices buy, from 2 to polishPoints.
  int polishRounds = 4;
  int polishPoints = 16;
  double polishChoices = 1.6e4;
  double polishWidth = 0.05;
  // Threads the searches run on: the usable cores where 0. The answer is
  // the same bits on any number.
  int threads = 0;
  BoxQuasiNewtonOptions ascent;
  // The simplex's first edge where it starts from the ascent's answer.
  double stepAfterAscent = 0.002;
  SimplexSearchOptions simplex;

  // Why the settings cannot be used, or "".
  std::string check() const;
};

enum class BestScheduleStatus {
  Found,        // the best schedule reached meets every limit
  LimitsUnmet,  // no schedule reached meets the limits: the least miss
  NoSchedule,   // no point of the form's box raises the requirement
};

struct BestSchedule {
  BestScheduleStatus status = BestScheduleStatus::NoSchedule;
  SimpleForm form;
  ScheduleOptions schedule;  // the grant balanced (kept as given on evaluation)
  ScheduleOutcome outcome;
  double welfare = 0.0;
  int searches = 0;
  int searchesAtBest = 0;
  // Passes over every type's choice the whole search made.
  long passes = 0;
  // The limits the answer lies on, as keys: "reform.rate_cap", ...
  std::vector<std::string> limitsBinding;
  // With a limit on losses: the schedule it measures against, and the
  // largest share of consumption any type loses to the answer.
  std::string lossesAgainst;
  std::optional<double> largestLoss;
  std::string failure;  // what is missed, in words, where not Found
};

// The search of a run: its types, model and economy (requirement, limits),
// and its benchmark flat tax (the allocation and the rate); the schedules
// in force are the caller's to add.
BestScheduleProblem bestScheduleProblem(const SkillTable& n, const Model& model,
                                        const Economy& economy, const Allocation& flat,
                                        double flatRate);

// A form's welfare beside the benchmark flat tax's: as consumption for
// everybody, and as a share of the optimum's gain,
// (W - W_flat) / (W_optimum - W_flat), where the optimum's welfare is given
// and lies above the flat tax's.
struct GainOverFlat {
  std::optional<double> gain;
  std::optional<double> shareOfOptimumGain;
};
GainOverFlat gainOverFlat(double welfare, const Allocation& flat, double flatTransfer,
                          const SkillTable& n, const Model& model,
                          std::optional<double> optimumWelfare);

// The best schedule of the form (a schedule:NAME form resolved). starts
// are further schedules of the form to begin from.
BestSchedule findBestSchedule(const SimpleForm& form, const BestScheduleProblem& problem,
                              const std::vector<ScheduleOptions>& starts,
                              const BestScheduleSettings& settings = {});

// Every form asked, in order; brackets:K begins from the best of K - 1
// brackets (found first, where not asked).
std::vector<BestSchedule> findBestSchedules(const std::vector<SimpleForm>& forms,
                                            const BestScheduleProblem& problem,
                                            const BestScheduleSettings& settings = {});

}  // namespace optimal_tax
