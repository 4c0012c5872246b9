#include "schedule/best_simple_schedule.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

#include "flat_tax/rates_on_threads.hpp"
#include "model/constants.hpp"
#include "model/participation_measures.hpp"
#include "schedule/box_quasi_newton.hpp"
#include "schedule/halton_points.hpp"

namespace optimal_tax {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// How near revenue comes to the requirement, relative to the economy's
// income: at the points a search compares, and at its answer.
constexpr double kSearchBalance = 1e-10;
constexpr double kAnswerBalance = 1e-14;
// Steps that bracket the balancing grant, and that close the bracket.
constexpr int kBracketSteps = 60;
constexpr int kClosingSteps = 100;
// Where revenue jumps, the bracket closes to this share of the grant (or
// of a thousandth of the top income): its effect on welfare lies below
// what the search tells apart.
constexpr double kJumpWidth = 1e-9;
// Screened points closer than this (in box coordinates, every coordinate)
// to a chosen start would start the same search.
constexpr double kDistinctStarts = 0.05;
// An answer this close to a bound of the box lies on it.
constexpr double kOnBound = 1e-6;

// One end of the bracket on the balancing grant, and the outcome there.
struct Side {
  bool found = false;
  double grant = 0.0;
  double gap = 0.0;
  ScheduleOutcome outcome;
};

// The point tried as the end of the bracket it belongs to: of those that
// meet the requirement (to the tolerance) the largest grant, of those that
// miss it the smallest. A point where some type cannot reach the floor
// belongs to neither: the grant lies above it.
void keep(double grant, double gap, double tolerance, ScheduleOutcome& outcome, Side& meets,
          Side& misses) {
  if (std::isinf(gap)) {
    return;
  }
  if (gap >= -tolerance) {
    if (!meets.found || grant > meets.grant) {
      meets = {true, grant, gap, std::move(outcome)};
    }
  } else if (!misses.found || grant < misses.grant) {
    misses = {true, grant, gap, std::move(outcome)};
  }
}

// A point of the box with the grant that balances it, and its standing.
struct Trial {
  std::vector<double> point;
  double grant = 0.0;
  SearchScore score{kInfinity, 0.0};
};

double loserUtility(double share, const ScheduleOutcome& reference, TypeIndex i,
                    const SkillTable& n, const Model& model) {
  const Preferences& preferences = *model.preferences;
  const double keep = 1.0 - share;
  const double c = reference.allocation.c[i] * keep;
  if (!(c >= preferences.minConsumption)) {
    return -kInfinity;
  }
  const double u = bundleUtility(c, reference.allocation.z[i], n[i], preferences);
  if (!model.participation) {
    return u;
  }
  const double transfer = reference.grant * keep;
  if (!(transfer >= preferences.minConsumption)) {
    return -kInfinity;
  }
  return model.participation->expectedUtility(u, idleUtility(transfer, preferences));
}

// The welfare, revenue and limits of the form's schedules, point by point.
class FormObjective {
 public:
  FormObjective(const SimpleForm& form, const BestScheduleProblem& problem)
      : form_(form),
        problem_(problem),
        box_(form, problem.limits, problem.referenceIncomes, *problem.n, *problem.model) {
    const Model& model = *problem.model;
    const int types = static_cast<int>(problem.n->size()) - 1;
    double income = 0.0;
    for (TypeIndex i = 1; i <= types; ++i) {
      income += model.mass(i) * problem.referenceIncomes[i];
      mass_ += model.mass(i);
    }
    revenueScale_ = income + std::fabs(problem.requiredRevenue) + mass_ * 1e-3;
    tolerance_ = kSearchBalance * revenueScale_;
    slope_ = -mass_;
    grantScale_ = 1e-3 * box_.incomeAt(1.0);
    if (const auto k = lossReference(form, problem); k && problem.limits.limitsLosses()) {
      reference_ = &problem.outcomesInForce[*k];
      floors_ = perType(types);
      for (TypeIndex i = 1; i <= types; ++i) {
        floors_[i] = loserUtility(problem.limits.maxLoss, *reference_, i, *problem.n, model);
      }
    }
  }

  const SimpleFormBox& box() const { return box_; }
  long passes() const { return passes_; }
  void addPasses(long passes) { passes_ += passes; }
  void startFrom(double grant) { grant_ = grant; }
  double grant() const { return grant_; }

  // The outcome at a point with its grant balanced: the largest grant at
  // which revenue meets the requirement. Where revenue is continuous in the
  // grant that is where it equals it; where a type jumps between pieces of
  // a budget that is not convex, revenue jumps past the requirement and the
  // schedule at the jump raises a little more than it must. False where no
  // grant meets it.
  bool balance(const std::vector<double>& point, ScheduleOutcome& outcome) {
    Side meets;   // gap >= 0: revenue meets the requirement
    Side misses;  // gap < 0
    double g = grant_;
    ScheduleOutcome tried;
    double gap = gapAt(point, g, tried);
    double step = 1e-3 * box_.incomeAt(1.0) + 1e-3;
    // Bracket the grant: Newton steps on the secant slope, doubling steps
    // where some type cannot reach the floor.
    double before = std::numeric_limits<double>::quiet_NaN();
    double gapBefore = before;
    for (int k = 0; k < kBracketSteps; ++k) {
      keep(g, gap, tolerance_, tried, meets, misses);
      if (std::fabs(gap) <= tolerance_ || (meets.found && misses.found)) {
        break;
      }
      if (std::isinf(gap)) {
        g += step;  // some type cannot reach the floor: more grant
      } else {
        if (std::isfinite(gapBefore) && g != before) {
          const double secant = (gap - gapBefore) / (g - before);
          if (secant < 0.0 && std::isfinite(secant)) {
            slope_ = secant;
          }
        }
        before = g;
        gapBefore = gap;
        g -= gap / slope_;
      }
      step *= 2.0;
      gap = gapAt(point, g, tried);
    }
    if (!meets.found) {
      return false;
    }
    // Close it by regula falsi, the Illinois rule halving the weight of an
    // end that stays.
    double weightMeets = 1.0;
    double weightMisses = 1.0;
    int lastMoved = 0;
    for (int k = 0; k < kClosingSteps && misses.found && !(std::fabs(meets.gap) <= tolerance_);
         ++k) {
      const double lo = meets.grant;
      const double hi = misses.grant;
      if (std::fabs(hi - lo) <= kJumpWidth * (std::fabs(lo) + grantScale_)) {
        break;  // a jump: the end that meets the requirement
      }
      const double a = weightMeets * meets.gap;
      const double b = weightMisses * misses.gap;
      double next = std::isfinite(misses.gap) ? (lo * b - hi * a) / (b - a) : 0.5 * (lo + hi);
      if (!(next > std::min(lo, hi) && next < std::max(lo, hi))) {
        next = 0.5 * (lo + hi);
      }
      gap = gapAt(point, next, tried);
      const int moved = gap >= -tolerance_ ? -1 : 1;
      keep(next, gap, tolerance_, tried, meets, misses);
      (moved < 0 ? weightMeets : weightMisses) = 1.0;
      if (moved == lastMoved) {
        (moved < 0 ? weightMisses : weightMeets) *= 0.5;
      }
      lastMoved = moved;
    }
    if (misses.found && std::isfinite(misses.gap) && meets.grant != misses.grant) {
      const double secant = (misses.gap - meets.gap) / (misses.grant - meets.grant);
      if (secant < 0.0 && std::isfinite(secant)) {
        slope_ = secant;
      }
    }
    grant_ = meets.grant;
    outcome = std::move(meets.outcome);
    return true;
  }

  SearchScore score(const std::vector<double>& point) {
    ScheduleOutcome outcome;
    if (!balance(point, outcome)) {
      return {kInfinity, 0.0};
    }
    return {miss(point, outcome), welfareOfChoices(outcome)};
  }

  // How far the outcome misses the limits that are not the box's own: the
  // largest utility a type lacks of its floor, and for a power schedule the
  // largest marginal rate beyond the rate limits.
  double miss(const std::vector<double>& point, const ScheduleOutcome& outcome) const {
    (void)point;
    double lossMiss = 0.0;
    for (std::size_t i = 1; i < floors_.size(); ++i) {
      const double u = outcome.utility[i];
      const double slack = 1e-12 * (1.0 + std::fabs(floors_[i]));
      lossMiss = std::max(lossMiss, floors_[i] - slack - u);
    }
    double rateMiss = 0.0;
    if (form_.kind == SimpleFormKind::Power) {
      for (const std::optional<double>& rate : outcome.marginalRate) {
        if (rate) {
          rateMiss = std::max(rateMiss, *rate - problem_.limits.rateCap);
          rateMiss = std::max(rateMiss, problem_.limits.rateFloor - *rate);
        }
      }
    }
    return std::isnan(lossMiss + rateMiss) ? kInfinity : lossMiss + rateMiss;
  }

  // The gradient of welfare along the balance at a point: by forward
  // differences of welfare W and revenue R in each parameter and in the
  // grant g at the balancing grant, W_x - (W_g / R_g) R_x (the grant
  // moving with each parameter so that revenue stays put). The steps span
  // a few types' quantiles, so that the teeth a type jumping between
  // brackets makes are averaged over. Zero where no grant balances.
  std::vector<double> gradient(const std::vector<double>& point) {
    std::vector<double> slope(point.size(), 0.0);
    ScheduleOutcome outcome;
    if (!balance(point, outcome)) {
      return slope;
    }
    const double g = grant_;
    const Figures at = figuresOf(outcome);
    const double grantStep = 1e-7 * (std::fabs(g) + grantScale_);
    const Figures moreGrant = figuresAt(point, g + grantStep);
    const double welfarePerGrant = (moreGrant.welfare - at.welfare) / grantStep;
    const double revenuePerGrant = (moreGrant.revenue - at.revenue) / grantStep;
    if (!std::isfinite(welfarePerGrant) || !(revenuePerGrant < 0.0)) {
      return slope;
    }
    const double types = static_cast<double>(problem_.n->size()) - 1.0;
    const double h = std::clamp(16.0 / types, 1e-6, 0.02);
    for (std::size_t j = 0; j < point.size(); ++j) {
      std::vector<double> moved = point;
      const double step = point[j] + h <= 1.0 ? h : -h;
      moved[j] += step;
      const Figures there = figuresAt(moved, g);
      const double dW = (there.welfare - at.welfare) / step;
      const double dR = (there.revenue - at.revenue) / step;
      slope[j] = std::isfinite(dW + dR) ? dW - welfarePerGrant / revenuePerGrant * dR : 0.0;
    }
    grant_ = g;
    return slope;
  }

  bool limitsLosses() const { return !floors_.empty(); }
  bool atSomeFloor(const ScheduleOutcome& outcome) const {
    for (std::size_t i = 1; i < floors_.size(); ++i) {
      if (outcome.utility[i] <= floors_[i] + 1e-6 * (1.0 + std::fabs(floors_[i]))) {
        return true;
      }
    }
    return false;
  }
  const ScheduleOutcome* reference() const { return reference_; }
  // Welfare of the types' utilities as they chose them (expected ones with
  // participation): what welfareOf computes from the allocation, without
  // computing every utility again.
  double welfareOfChoices(const ScheduleOutcome& outcome) const {
    WelfareSum sum(*problem_.model->criterion, problem_.model->welfareWeights);
    for (TypeIndex i = 1; i < static_cast<TypeIndex>(outcome.utility.size()); ++i) {
      sum.add(i, outcome.utility[i]);
    }
    return sum.value();
  }
  // The answer's balance: to the last places, not only as finely as the
  // search tells points apart.
  void balanceFinely() { tolerance_ = kAnswerBalance * revenueScale_; }

 private:
  struct Figures {
    double welfare = -kInfinity;
    double revenue = 0.0;
  };
  Figures figuresOf(const ScheduleOutcome& outcome) const {
    if (!outcome.evaluated()) {
      return {};
    }
    return {welfareOfChoices(outcome), scheduleRevenue(outcome, *problem_.n, *problem_.model)};
  }
  Figures figuresAt(const std::vector<double>& point, double grant) {
    ++passes_;
    return figuresOf(evaluateSchedule(box_.scheduleAt(point, grant), *problem_.n, *problem_.model,
                                      problem_.requiredRevenue));
  }

  double gapAt(const std::vector<double>& point, double grant, ScheduleOutcome& outcome) {
    ++passes_;
    outcome = evaluateSchedule(box_.scheduleAt(point, grant), *problem_.n, *problem_.model,
                               problem_.requiredRevenue);
    if (!outcome.evaluated()) {
      return kInfinity;
    }
    return scheduleRevenue(outcome, *problem_.n, *problem_.model) - problem_.requiredRevenue;
  }

  const SimpleForm& form_;
  const BestScheduleProblem& problem_;
  SimpleFormBox box_;
  double mass_ = 0.0;
  double revenueScale_ = 0.0;
  double tolerance_ = 0.0;
  double grant_ = 0.0;
  double slope_ = -1.0;
  double grantScale_ = 1e-3;
  long passes_ = 0;
  const ScheduleOutcome* reference_ = nullptr;
  PerType floors_;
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
      (loserUtility(mid, reference, i, n, model) > u ? lo : hi) = mid;
    }
    largest = std::max(largest, hi);
  }
  return largest;
}

std::vector<std::string> bindingLimits(const FormObjective& objective, const SimpleForm& form,
                                       const BestScheduleProblem& problem,
                                       const std::vector<double>& point,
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
    checkRate(limits.rateFloor + point[1] * span);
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

std::optional<std::size_t> lossReference(const SimpleForm& form,
                                         const BestScheduleProblem& problem) {
  for (std::size_t k = 0; k < problem.schedulesInForce.size(); ++k) {
    if (!form.reformsSchedule() || problem.schedulesInForce[k].name == form.scheduleName) {
      return k;
    }
  }
  return std::nullopt;
}

BestSchedule findBestSchedule(const SimpleForm& asked, const BestScheduleProblem& problem,
                              const std::vector<ScheduleOptions>& starts,
                              const BestScheduleSettings& settings) {
  BestSchedule result;
  result.form = asked;
  // schedule:NAME takes the form of the schedule in force named.
  SimpleForm form = asked;
  if (asked.reformsSchedule()) {
    const auto k = lossReference(asked, problem);
    std::string error;
    const std::optional<SimpleForm> resolved =
        k ? resolveScheduleForm(asked, problem.schedulesInForce[*k], error) : std::nullopt;
    if (!resolved) {
      result.failure = k ? error : "no schedule in force is named \"" + asked.scheduleName + "\"";
      return result;
    }
    form = *resolved;
    result.form = form;
  }
  FormObjective objective(form, problem);
  const int d = objective.box().dimension();
  const auto score = [&](const std::vector<double>& point) { return objective.score(point); };

  // 1. Screening: the form's own starts, then the low-discrepancy points.
  std::vector<Trial> own;
  for (std::vector<double>& point : ownStarts(form, objective, problem, starts)) {
    Trial t{std::move(point)};
    t.score = score(t.point);
    t.grant = objective.grant();
    own.push_back(std::move(t));
  }
  std::vector<Trial> screened;
  // Where types are few, the welfare of a form with thresholds is jagged:
  // more points and searches, which few types make cheap.
  const double types = form.kind == SimpleFormKind::Brackets
                           ? static_cast<double>(problem.n->size()) - 1.0
                           : std::numeric_limits<double>::infinity();
  const int screening = std::max(
      settings.screeningPerParameter * d,
      static_cast<int>(std::min<double>(settings.mostScreened, settings.screeningChoices / types)));
  for (int k = 1; k <= screening; ++k) {
    Trial t{haltonPoint(k, d)};
    objective.startFrom(own.front().grant);
    t.score = score(t.point);
    t.grant = objective.grant();
    screened.push_back(std::move(t));
  }
  std::stable_sort(screened.begin(), screened.end(),
                   [](const Trial& a, const Trial& b) { return ranksBefore(a.score, b.score); });
  std::vector<Trial> chosen = own;
  const int wanted =
      settings.searches > 0
          ? settings.searches
          : std::max(2 + d, static_cast<int>(std::min<double>(settings.mostSearches,
                                                              settings.searchChoices / types)));
  int taken = 0;
  for (const Trial& t : screened) {
    if (taken == wanted) {
      break;
    }
    const bool distinct = std::none_of(chosen.begin(), chosen.end(),
                                       [&](const Trial& c) { return near(c.point, t.point); });
    if (distinct && std::isfinite(t.score.violation)) {
      chosen.push_back(t);
      ++taken;
    }
  }

  // 2. A simplex search from each, then the best polished.
  // Each search on a copy of the objective as the screening left it, so
  // that what it finds does not depend on the thread it runs on or on the
  // searches beside it.
  std::vector<Trial> reached(chosen.size());
  std::vector<long> passes(chosen.size(), 0);
  const int count = static_cast<int>(chosen.size());
  const int threads = settings.threads > 0 ? settings.threads : usableCores();
  forEachRate(count, std::min(threads, count), [&](int k, int) {
    FormObjective searcher = objective;
    reached[static_cast<std::size_t>(k)] =
        searchFrom(searcher, chosen[static_cast<std::size_t>(k)], settings);
    passes[static_cast<std::size_t>(k)] = searcher.passes() - objective.passes();
  });
  for (const long p : passes) {
    objective.addPasses(p);
  }
  result.searches = static_cast<int>(reached.size());
  Trial best = *std::min_element(
      reached.begin(), reached.end(),
      [](const Trial& a, const Trial& b) { return ranksBefore(a.score, b.score); });
  if (std::isinf(best.score.violation)) {
    result.status = BestScheduleStatus::NoSchedule;
    result.failure = "no schedule of the form tried raises the economy's requirement";
    result.passes = objective.passes();
    return result;
  }
  for (const Trial& t : reached) {
    result.searchesAtBest += sameAnswer(t.score, best.score, settings) ? 1 : 0;
  }
  best = polished(objective, best, settings, static_cast<double>(problem.n->size()) - 1.0);

  // The answer as the search holds it: its grant the largest that meets
  // the requirement.
  ScheduleOptions schedule = objective.box().scheduleAt(best.point, best.grant);
  objective.startFrom(best.grant);
  objective.balanceFinely();
  objective.balance(best.point, result.outcome);
  result.passes = objective.passes();
  schedule.grant = result.outcome.grant;
  result.schedule = schedule;
  result.welfare =
      welfareOf(result.outcome.allocation, result.outcome.grant, *problem.n, *problem.model);
  result.limitsBinding =
      bindingLimits(objective, form, problem, best.point, schedule, result.outcome);
  if (const ScheduleOutcome* reference = objective.reference()) {
    result.lossesAgainst = problem.schedulesInForce[*lossReference(form, problem)].name;
    result.largestLoss = largestLoss(result.outcome, *reference, *problem.n, *problem.model);
    // A type at its floor: the search closes on it to a few parts in a
    // million of utility.
    if (objective.atSomeFloor(result.outcome)) {
      result.limitsBinding.push_back("reform.max_loss");
    }
  }
  const double miss = objective.miss(best.point, result.outcome);
  if (miss > 0.0) {
    result.status = BestScheduleStatus::LimitsUnmet;
    result.failure = "no schedule of the form found meets the limits";
    if (result.largestLoss && *result.largestLoss > problem.limits.maxLoss) {
      result.failure += "; the least loss reached is " + std::to_string(*result.largestLoss) +
                        " of a type's consumption against reform.max_loss " +
                        std::to_string(problem.limits.maxLoss);
    }
    return result;
  }
  result.status = BestScheduleStatus::Found;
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
