#include "schedule/best_simple_schedule.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "flat_tax/rates_on_threads.hpp"
#include "model/consumption_equivalent.hpp"
#include "model/participation_measures.hpp"
#include "schedule/box_quasi_newton.hpp"
#include "schedule/form_objective.hpp"
#include "schedule/halton_points.hpp"

namespace optimal_tax {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Screened points closer than this (in box coordinates, every coordinate)
// to a chosen start would start the same search.
constexpr double kDistinctStarts = 0.05;
// An answer this close to a bound of the box lies on it.
constexpr double kOnBound = 1e-6;

// A point of the box with the grant that balances it, and its standing.
struct Trial {
  std::vector<double> point;
  double grant = 0.0;
  SearchScore score{kInfinity, 0.0};
};

bool near(const std::vector<double>& a, const std::vector<double>& b) {
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (std::fabs(a[k] - b[k]) > kDistinctStarts) {
      return false;
    }
  }
  return true;
}

// The largest share of consumption a type loses against the reference:
// for each type worse off, the share whose loss at its reference bundle
// leaves it as well off as the answer does (bisection).
double largestLoss(const ScheduleOutcome& answer, const ScheduleOutcome& reference,
                   const SkillTable& n, const Model& model) {
  double largest = 0.0;
  for (TypeIndex i = 1; i < static_cast<int>(n.size()); ++i) {
    const double u = answer.utility[i];
    if (!(u < reference.utility[i])) {
      continue;
    }
    double lo = 0.0;
    double hi = 1.0;
    for (int k = 0; k < 60; ++k) {
      const double mid = 0.5 * (lo + hi);
      (lossFloorUtility(mid, reference, i, n, model) > u ? lo : hi) = mid;
    }
    largest = std::max(largest, hi);
  }
  return largest;
}

// The limits the answer lies on: a bracket's rate (or, for a power
// schedule, the rate some type faces) at the floor or the cap, a threshold
// at its least gap.
std::vector<std::string> bindingLimits(const FormObjective& objective, const SimpleForm& form,
                                       const BestScheduleProblem& problem,
                                       const ScheduleOptions& schedule,
                                       const ScheduleOutcome& outcome) {
  const ReformLimits& limits = problem.limits;
  std::vector<std::string> binding;
  bool atCap = false;
  bool atFloor = false;
  const double span = limits.rateCap - limits.rateFloor;
  const auto checkRate = [&](double rate) {
    atCap = atCap || rate >= limits.rateCap - kOnBound * span;
    atFloor = atFloor || rate <= limits.rateFloor + kOnBound * span;
  };
  if (form.kind == SimpleFormKind::Power) {
    for (const std::optional<double>& rate : outcome.marginalRate) {
      if (rate) {
        checkRate(*rate);
      }
    }
  } else {
    for (const double rate : schedule.rates) {
      checkRate(rate);
    }
  }
  if (atFloor) {
    binding.push_back("reform.rate_floor");
  }
  if (atCap) {
    binding.push_back("reform.rate_cap");
  }
  if (form.kind == SimpleFormKind::Brackets && limits.minThresholdGap > 0.0) {
    const double top = objective.box().incomeAt(1.0);
    for (std::size_t k = 1; k < schedule.thresholds.size(); ++k) {
      if (schedule.thresholds[k] - schedule.thresholds[k - 1] <=
          limits.minThresholdGap + kOnBound * top) {
        binding.push_back("reform.min_threshold_gap");
        break;
      }
    }
  }
  return binding;
}

// The form's own starts: the benchmark flat tax as the form writes it, and
// the schedules given.
std::vector<std::vector<double>> ownStarts(const SimpleForm& form, const FormObjective& objective,
                                           const BestScheduleProblem& problem,
                                           const std::vector<ScheduleOptions>& starts) {
  std::vector<std::vector<double>> points;
  ScheduleOptions flat;
  if (form.kind == SimpleFormKind::Power) {
    flat.form = ScheduleForm::Power;
    flat.progressivity = 0.0;
    flat.level = 1.0 - problem.flatRate;
  } else {
    flat.form = ScheduleForm::Brackets;
    flat.thresholds = {0.0};
    flat.rates.assign(static_cast<std::size_t>(form.brackets), problem.flatRate);
    // Thresholds at the quantiles 1/K, 2/K, ...: the rate is the same in all.
    for (int k = 1; k < form.brackets; ++k) {
      flat.thresholds.push_back(objective.box().incomeAt(static_cast<double>(k) / form.brackets));
    }
  }
  points.push_back(objective.box().pointOf(flat));
  if (form.reformsSchedule()) {
    for (std::size_t k = 0; k < problem.schedulesInForce.size(); ++k) {
      if (problem.schedulesInForce[k].name == form.scheduleName) {
        points.push_back(objective.box().pointOf(problem.schedulesInForce[k]));
      }
    }
  }
  for (const ScheduleOptions& s : starts) {
    points.push_back(objective.box().pointOf(s));
  }
  return points;
}

// The best schedule of K - 1 brackets as one of K: its widest bracket, in
// quantiles, split in two at its middle, both halves at its rate.
ScheduleOptions splitWidestBracket(const ScheduleOptions& fewer, const SimpleFormBox& box) {
  std::vector<double> quantiles;
  for (const double b : fewer.thresholds) {
    quantiles.push_back(box.quantileOf(b));
  }
  quantiles.push_back(1.0);
  std::size_t widest = 0;
  for (std::size_t k = 1; k + 1 < quantiles.size(); ++k) {
    if (quantiles[k + 1] - quantiles[k] > quantiles[widest + 1] - quantiles[widest]) {
      widest = k;
    }
  }
  ScheduleOptions more = fewer;
  const double middle = box.incomeAt(0.5 * (quantiles[widest] + quantiles[widest + 1]));
  more.thresholds.insert(more.thresholds.begin() + static_cast<long>(widest) + 1, middle);
  more.rates.insert(more.rates.begin() + static_cast<long>(widest) + 1, fewer.rates[widest]);
  return more;
}

bool sameAnswer(const SearchScore& a, const SearchScore& best,
                const BestScheduleSettings& settings) {
  return a.violation == best.violation &&
         std::fabs(a.value - best.value) <= settings.sameAnswer * (1.0 + std::fabs(best.value));
}

Trial searchFrom(FormObjective& objective, const Trial& start,
                 const BestScheduleSettings& settings) {
  objective.startFrom(start.grant);
  const auto score = [&](const std::vector<double>& point) { return objective.score(point); };
  std::vector<double> from = start.point;
  SimplexSearchOptions simplex = settings.simplex;
  if (!objective.limitsLosses()) {
    // Up the envelope by gradients first; the simplex then settles it.
    const auto gradient = [&](const std::vector<double>& point) {
      return objective.gradient(point);
    };
    const BoxQuasiNewtonResult climbed = boxQuasiNewton(score, gradient, from, settings.ascent);
    if (!ranksBefore(start.score, climbed.score)) {
      from = climbed.point;
      simplex.initialStep = settings.stepAfterAscent;
    }
  }
  const SimplexResult r = simplexSearch(score, from, simplex);
  Trial t{r.point, 0.0, r.score};
  objective.startFrom(start.grant);
  objective.score(r.point);
  t.grant = objective.grant();
  return t;
}

// The best point moved, while that improves it, to the best of a scan of
// each coordinate around it and searched again from there: where a
// threshold's welfare is a saw of teeth (a type jumping between brackets
// at each tooth's edge), the simplex stops on the edge of one tooth, and a
// scan finds the higher ones beside it.
Trial polished(FormObjective& objective, Trial best, const BestScheduleSettings& settings,
               double types) {
  // Teeth a few types wide need a scan that fine; where types are many
  // they are small, and a coarse scan only steps over them.
  const int points =
      std::clamp(static_cast<int>(settings.polishChoices / types), 2, settings.polishPoints);
  for (int round = 0; round < settings.polishRounds; ++round) {
    Trial scanned = best;
    for (std::size_t j = 0; j < best.point.size(); ++j) {
      for (int k = -points; k <= points; ++k) {
        if (k == 0) {
          continue;
        }
        Trial t = best;
        t.point[j] += settings.polishWidth * k / points;
        if (t.point[j] < 0.0 || t.point[j] > 1.0) {
          continue;
        }
        objective.startFrom(best.grant);
        t.score = objective.score(t.point);
        t.grant = objective.grant();
        if (ranksBefore(t.score, scanned.score)) {
          scanned = std::move(t);
        }
      }
    }
    if (!ranksBefore(scanned.score, best.score)) {
      break;
    }
    Trial searched = searchFrom(objective, scanned, settings);
    best = ranksBefore(searched.score, scanned.score) ? std::move(searched) : std::move(scanned);
  }
  return best;
}

}  // namespace

std::string BestScheduleSettings::check() const {
  if (screeningPerParameter < 0 || searches < 0 || threads < 0) {
    return "the screening and the searches take no negative counts";
  }
  if (!(sameAnswer > 0.0) || !std::isfinite(sameAnswer)) {
    return "the tolerance of the same answer must be above 0";
  }
  return simplex.check();
}

namespace {

// The form a search runs over: schedule:NAME takes the form of the
// schedule in force named; none, with why, where it cannot.
std::optional<SimpleForm> searchedForm(const SimpleForm& asked, const BestScheduleProblem& problem,
                                       std::string& error) {
  if (!asked.reformsSchedule()) {
    return asked;
  }
  const auto k = lossReference(asked, problem);
  if (!k) {
    error = "no schedule in force is named \"" + asked.scheduleName + "\"";
    return std::nullopt;
  }
  return resolveScheduleForm(asked, problem.schedulesInForce[*k], error);
}

Trial scored(FormObjective& objective, std::vector<double> point) {
  Trial t{std::move(point)};
  t.score = objective.score(t.point);
  t.grant = objective.grant();
  return t;
}

// The starts of the searches: the form's own, then the best distinct
// points of the low-discrepancy set. Where types are few, the welfare of a
// form with thresholds is jagged: more points and searches, which few
// types make cheap.
std::vector<Trial> screenedStarts(FormObjective& objective, const SimpleForm& form,
                                  const BestScheduleProblem& problem,
                                  const std::vector<ScheduleOptions>& starts,
                                  const BestScheduleSettings& settings) {
  std::vector<Trial> chosen;
  for (std::vector<double>& point : ownStarts(form, objective, problem, starts)) {
    chosen.push_back(scored(objective, std::move(point)));
  }
  const int d = objective.box().dimension();
  const double types = form.kind == SimpleFormKind::Brackets
                           ? static_cast<double>(problem.n->size()) - 1.0
                           : std::numeric_limits<double>::infinity();
  const int screening = std::max(
      settings.screeningPerParameter * d,
      static_cast<int>(std::min<double>(settings.mostScreened, settings.screeningChoices / types)));
  std::vector<Trial> screened;
  for (int k = 1; k <= screening; ++k) {
    objective.startFrom(chosen.front().grant);
    screened.push_back(scored(objective, haltonPoint(k, d)));
  }
  std::stable_sort(screened.begin(), screened.end(),
                   [](const Trial& a, const Trial& b) { return ranksBefore(a.score, b.score); });
  const int wanted =
      settings.searches > 0
          ? settings.searches
          : std::max(2 + d, static_cast<int>(std::min<double>(settings.mostSearches,
                                                              settings.searchChoices / types)));
  const std::size_t own = chosen.size();
  for (const Trial& t : screened) {
    if (chosen.size() - own == static_cast<std::size_t>(wanted)) {
      break;
    }
    const bool distinct = std::none_of(chosen.begin(), chosen.end(),
                                       [&](const Trial& c) { return near(c.point, t.point); });
    if (distinct && std::isfinite(t.score.violation)) {
      chosen.push_back(t);
    }
  }
  return chosen;
}

// A search from each start, each on a copy of the objective as the
// screening left it, so that what it finds does not depend on the thread
// it runs on or on the searches beside it.
std::vector<Trial> searchesFrom(FormObjective& objective, const std::vector<Trial>& starts,
                                const BestScheduleSettings& settings) {
  std::vector<Trial> reached(starts.size());
  std::vector<long> passes(starts.size(), 0);
  const int count = static_cast<int>(starts.size());
  const int threads = settings.threads > 0 ? settings.threads : usableCores();
  forEachRate(count, std::min(threads, count), [&](int k, int) {
    const auto at = static_cast<std::size_t>(k);
    FormObjective searcher = objective;
    reached[at] = searchFrom(searcher, starts[at], settings);
    passes[at] = searcher.passes() - objective.passes();
  });
  for (const long p : passes) {
    objective.addPasses(p);
  }
  return reached;
}

// The answer at the best point, its grant balanced to the last places, with
// the limits it lies on and what it misses.
void holdAnswer(FormObjective& objective, const Trial& best, const SimpleForm& form,
                const BestScheduleProblem& problem, BestSchedule& result) {
  ScheduleOptions schedule = objective.box().scheduleAt(best.point, best.grant);
  objective.startFrom(best.grant);
  objective.balanceFinely();
  objective.balance(best.point, result.outcome);
  schedule.grant = result.outcome.grant;
  result.schedule = schedule;
  // Every type's choice again, with the rate each faces.
  result.outcome = choicesUnder(schedule, *problem.n, *problem.model, true);
  result.passes = objective.passes() + 1;
  result.welfare =
      welfareOf(result.outcome.allocation, result.outcome.grant, *problem.n, *problem.model);
  result.limitsBinding = bindingLimits(objective, form, problem, schedule, result.outcome);
  if (const ScheduleOutcome* reference = objective.reference()) {
    result.lossesAgainst = problem.schedulesInForce[*lossReference(form, problem)].name;
    result.largestLoss = largestLoss(result.outcome, *reference, *problem.n, *problem.model);
    if (objective.atSomeFloor(result.outcome)) {
      result.limitsBinding.push_back("reform.max_loss");
    }
  }
  if (objective.miss(result.outcome) > 0.0) {
    result.status = BestScheduleStatus::LimitsUnmet;
    result.failure = "no schedule of the form found meets the limits";
    if (result.largestLoss && *result.largestLoss > problem.limits.maxLoss) {
      result.failure += "; the least loss reached is " + std::to_string(*result.largestLoss) +
                        " of a type's consumption against reform.max_loss " +
                        std::to_string(problem.limits.maxLoss);
    }
    return;
  }
  result.status = BestScheduleStatus::Found;
}

}  // namespace

BestSchedule findBestSchedule(const SimpleForm& asked, const BestScheduleProblem& problem,
                              const std::vector<ScheduleOptions>& starts,
                              const BestScheduleSettings& settings) {
  BestSchedule result;
  result.form = asked;
  if (const std::string why = settings.check(); !why.empty()) {
    result.failure = "the search's settings cannot be used: " + why;
    return result;
  }
  const std::optional<SimpleForm> form = searchedForm(asked, problem, result.failure);
  if (!form) {
    return result;
  }
  result.form = *form;
  FormObjective objective(*form, problem);
  const std::vector<Trial> reached = searchesFrom(
      objective, screenedStarts(objective, *form, problem, starts, settings), settings);
  result.searches = static_cast<int>(reached.size());
  const Trial best = *std::min_element(
      reached.begin(), reached.end(),
      [](const Trial& a, const Trial& b) { return ranksBefore(a.score, b.score); });
  if (std::isinf(best.score.violation)) {
    result.failure = "no schedule of the form tried raises the economy's requirement";
    result.passes = objective.passes();
    return result;
  }
  for (const Trial& t : reached) {
    result.searchesAtBest += sameAnswer(t.score, best.score, settings) ? 1 : 0;
  }
  const double types = static_cast<double>(problem.n->size()) - 1.0;
  holdAnswer(objective, polished(objective, best, settings, types), *form, problem, result);
  return result;
}

BestScheduleProblem bestScheduleProblem(const SkillTable& n, const Model& model,
                                        const Economy& economy, const Allocation& flat,
                                        double flatRate) {
  BestScheduleProblem problem;
  problem.n = &n;
  problem.model = &model;
  problem.requiredRevenue = economy.requiredRevenue();
  problem.limits = economy.reform;
  problem.referenceIncomes = flat.z;
  problem.flatRate = flatRate;
  return problem;
}

GainOverFlat gainOverFlat(double welfare, const Allocation& flat, double flatTransfer,
                          const SkillTable& n, const Model& model,
                          std::optional<double> optimumWelfare) {
  GainOverFlat result;
  result.gain = consumptionEquivalentOf(welfare, flat, n, model, flatTransfer);
  const double flatWelfare = welfareOf(flat, flatTransfer, n, model);
  if (optimumWelfare && *optimumWelfare - flatWelfare > 0.0) {
    result.shareOfOptimumGain = (welfare - flatWelfare) / (*optimumWelfare - flatWelfare);
  }
  return result;
}

std::vector<BestSchedule> findBestSchedules(const std::vector<SimpleForm>& forms,
                                            const BestScheduleProblem& problem,
                                            const BestScheduleSettings& settings) {
  // The best of k brackets, found once each, the form of k - 1 its start.
  std::map<int, BestSchedule> brackets;
  const auto bestBrackets = [&](int k, const SimpleForm& asked) -> BestSchedule {
    std::vector<ScheduleOptions> starts;
    for (int j = 1; j < k; ++j) {
      if (!brackets.contains(j)) {
        SimpleForm fewer;
        fewer.text = j == 1 ? "flat" : "brackets:" + std::to_string(j);
        fewer.brackets = j;
        std::vector<ScheduleOptions> lower;
        if (j > 1 && brackets.at(j - 1).status != BestScheduleStatus::NoSchedule) {
          const SimpleFormBox box(fewer, problem.limits, problem.referenceIncomes, *problem.n,
                                  *problem.model);
          lower.push_back(splitWidestBracket(brackets.at(j - 1).schedule, box));
        }
        brackets.emplace(j, findBestSchedule(fewer, problem, lower, settings));
      }
    }
    if (k > 1 && brackets.at(k - 1).status != BestScheduleStatus::NoSchedule) {
      const SimpleFormBox box(asked, problem.limits, problem.referenceIncomes, *problem.n,
                              *problem.model);
      starts.push_back(splitWidestBracket(brackets.at(k - 1).schedule, box));
    }
    BestSchedule found = findBestSchedule(asked, problem, starts, settings);
    if (!asked.reformsSchedule() && !brackets.contains(k)) {
      brackets.emplace(k, found);
    }
    return found;
  };
  std::vector<BestSchedule> results;
  for (const SimpleForm& form : forms) {
    if (form.kind == SimpleFormKind::Brackets && !form.reformsSchedule()) {
      if (brackets.contains(form.brackets)) {
        BestSchedule again = brackets.at(form.brackets);
        again.form = form;
        again.schedule.name = form.text;
        results.push_back(std::move(again));
      } else {
        results.push_back(bestBrackets(form.brackets, form));
      }
    } else {
      results.push_back(findBestSchedule(form, problem, {}, settings));
    }
  }
  return results;
}

}  // namespace optimal_tax
