#include "schedule/income_calibration.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <utility>

#include "model/economy_keys.hpp"

namespace optimal_tax {

namespace {

// How close the choice of a calibrated skill must come to the income it was
// read from: rounding in the first-order condition and in the choice itself.
constexpr double kChoiceTolerance = 1e-8;
// Doublings tried in search of a skill that earns an income before deciding
// that none does.
constexpr int kMostDoublings = 2000;
// The unspoken rows a refusal still names one by one.
constexpr std::size_t kRowsNamed = 5;

using Placed = WeightedSkill;

class Calibrator {
 public:
  Calibrator(const TaxSchedule& schedule, const Preferences& preferences)
      : schedule_(schedule), preferences_(preferences) {}

  // The least skill whose choice earns more than z (strictly) or at least z:
  // the choice rises with skill, so a bisection in log skill finds the edge
  // to the last representable step. Infinity when no skill does.
  double edgeSkill(double z, bool strictly) const {
    auto reaches = [&](double n) {
      const ScheduleChoice choice = schedule_.choose(n, preferences_, 0.0);
      return choice.feasible && (strictly ? choice.income > z : choice.income >= z);
    };
    double lo = z > 0.0 ? 0.5 * z / preferences_.maxHours : 1e-200;
    if (reaches(lo)) {
      return lo;
    }
    double hi = 2.0 * lo;
    int doublings = 0;
    while (!reaches(hi)) {
      lo = hi;
      hi *= 2.0;
      if (++doublings > kMostDoublings || !std::isfinite(hi)) {
        return std::numeric_limits<double>::infinity();
      }
    }
    for (int step = 0; step < 200 && std::nextafter(lo, hi) < hi; ++step) {
      const double mid = std::sqrt(lo) * std::sqrt(hi);  // the log midpoint, safe from overflow
      if (!(mid > lo && mid < hi)) {
        break;
      }
      (reaches(mid) ? hi : lo) = mid;
    }
    return hi;
  }

  // The skill whose choice is the interior income z, or none.
  std::optional<double> interiorSkill(double z) const {
    const std::optional<double> rate = schedule_.marginalRateAt(z);
    const std::optional<double> tax = schedule_.taxAt(z);
    if (!rate || !tax) {
      return std::nullopt;
    }
    std::optional<double> n = preferences_.skillChoosingOnLine(1.0 - *rate, z - *tax, z);
    if (!n || !std::isfinite(*n)) {
      return std::nullopt;
    }
    // A skill that would rather work more than max_hours works max_hours:
    // its income names it exactly.
    n = std::max(*n, z / preferences_.maxHours);
    const ScheduleChoice choice = schedule_.choose(*n, preferences_, 0.0);
    if (!choice.feasible || std::abs(choice.income - z) > kChoiceTolerance * z) {
      return std::nullopt;
    }
    return n;
  }

  // Whether some skill chooses not to work: one just below the least skill
  // whose choice earns more than zero.
  bool someSkillIdle() const {
    const double start = edgeSkill(0.0, true);
    const ScheduleChoice choice = schedule_.choose(start * (1.0 - 1e-9), preferences_, 0.0);
    return start > 1e-200 && choice.feasible && choice.income == 0.0;
  }

  // The income some skill chooses nearest to z, which none does: where the
  // choice jumps over z, at the skill where it jumps, the income chosen
  // just below that skill or at it, whichever lies nearer; none where no
  // skill earns z or more (and where the choice below is no income).
  std::optional<double> nearestChosenIncome(double z) const {
    const double edge = edgeSkill(z, false);
    if (!std::isfinite(edge)) {
      return std::nullopt;
    }
    const ScheduleChoice above = schedule_.choose(edge, preferences_, 0.0);
    const ScheduleChoice below = schedule_.choose(std::nextafter(edge, 0.0), preferences_, 0.0);
    const bool belowChosen = below.feasible && below.income > 0.0 && below.income < z;
    if (!above.feasible) {
      return belowChosen ? std::optional<double>(below.income) : std::nullopt;
    }
    return belowChosen && z - below.income <= above.income - z ? below.income : above.income;
  }

  // The skills bunching at income z: [n_lo, n_hi], empty when n_hi is not
  // above n_lo. The edges are where the choice reaches z and where it
  // leaves it; at a kink between two rates both are first-order conditions,
  // on the lines below and above (the bisection alone resolves them only
  // to the square root of rounding, where utility is flat beside the kink),
  // and those are taken where they agree with the bisection.
  std::pair<double, double> bunchingAt(double z) const {
    const double lo = edgeSkill(z, false);
    const double hi = edgeSkill(z, true);
    return {closedEdge(z, std::nextafter(z, 0.0), lo), closedEdge(z, z, hi)};
  }

 private:
  // The first-order skill at z on the line of the rate at rateIncome, where
  // it lies within kEdgeAgreement of the bisection's edge.
  double closedEdge(double z, double rateIncome, double edge) const {
    constexpr double kEdgeAgreement = 1e-6;
    const std::optional<double> rate = schedule_.marginalRateAt(rateIncome);
    const std::optional<double> tax = schedule_.taxAt(z);
    if (!rate || !tax || !std::isfinite(edge)) {
      return edge;
    }
    const std::optional<double> n = preferences_.skillChoosingOnLine(1.0 - *rate, z - *tax, z);
    return n && std::abs(*n - edge) <= kEdgeAgreement * edge ? *n : edge;
  }

  const TaxSchedule& schedule_;
  const Preferences& preferences_;
};

// Spreads the rows of one group evenly in log skill over [lo, hi]: each at
// the midpoint of its share of the group's cumulative weight.
void spread(const std::vector<const IncomeRow*>& rows, double lo, double hi,
            std::vector<Placed>& placed) {
  double total = 0.0;
  for (const IncomeRow* row : rows) {
    total += row->weight;
  }
  const double logLo = std::log(lo);
  const double width = std::log(hi) - logLo;
  double before = 0.0;
  for (const IncomeRow* row : rows) {
    const double share = (before + 0.5 * row->weight) / total;
    placed.push_back({std::exp(logLo + share * width), row->weight});
    before += row->weight;
  }
}

// Where a group of rows has a lower edge of skill and no upper one (the
// top bundle of a menu, which every skill above its edge takes), how far
// above the edge its band reaches, as a ratio to the edge: as far as the
// rows placed just below the edge that hold the same weight reach below it
// (twice the edge where none lies below). The data say only that these
// skills lie above the edge; the band mirrors the density under it, as the
// non-workers' band mirrors the one above where work starts.
double mirroredRatio(const std::vector<Placed>& placed, const std::vector<const IncomeRow*>& rows,
                     double edge) {
  double weight = 0.0;
  for (const IncomeRow* row : rows) {
    weight += row->weight;
  }
  std::vector<Placed> below;
  for (const Placed& p : placed) {
    if (p.skill < edge) {
      below.push_back(p);
    }
  }
  std::stable_sort(below.begin(), below.end(),
                   [](const Placed& x, const Placed& y) { return x.skill > y.skill; });
  double filled = 0.0;
  double reach = below.empty() ? 0.0 : below.back().skill;
  for (const Placed& p : below) {
    filled += p.weight;
    if (filled >= weight) {
      reach = p.skill;
      break;
    }
  }
  return reach > 0.0 && reach < edge ? edge / reach : 2.0;
}

void byIncome(std::vector<const IncomeRow*>& rows) {
  std::stable_sort(rows.begin(), rows.end(),
                   [](const IncomeRow* x, const IncomeRow* y) { return x->income < y->income; });
}

std::string rowsNamed(const std::vector<const IncomeRow*>& rows) {
  std::string text;
  for (std::size_t k = 0; k < rows.size() && k < kRowsNamed; ++k) {
    text += (k == 0 ? "line " : ", line ") + std::to_string(rows[k]->line) + " (" +
            numberText(rows[k]->income) + ")";
  }
  if (rows.size() > kRowsNamed) {
    text += " and " + std::to_string(rows.size() - kRowsNamed) + " more";
  }
  return text;
}

}  // namespace

IncomeCalibration calibrateIncomes(const std::vector<IncomeRow>& rows, const TaxSchedule& schedule,
                                   const Preferences& preferences, double kinkWindow,
                                   UnchosenIncomes unchosen) {
  const Calibrator calibrator(schedule, preferences);
  IncomeCalibration result;
  result.counts.rows = static_cast<long>(rows.size());

  // The kinks where some skills bunch, and where a menu's bundles lie.
  std::map<double, KinkBunching> groups;
  for (double kink : schedule.kinks()) {
    const auto [lo, hi] = calibrator.bunchingAt(kink);
    if (std::isfinite(hi) && hi > lo) {
      groups[kink] = KinkBunching{kink, lo, hi, 0, 0.0};
    }
  }
  auto groupOf = [&](double z) -> KinkBunching* {
    KinkBunching* nearest = nullptr;
    for (auto& [kink, group] : groups) {
      if (std::abs(z - kink) <= kinkWindow * kink &&
          (!nearest || std::abs(z - kink) < std::abs(z - nearest->income))) {
        nearest = &group;
      }
    }
    return nearest;
  };

  std::vector<Placed> placed;
  std::vector<const IncomeRow*> idle;
  std::vector<const IncomeRow*> unproducible;
  std::map<double, std::vector<const IncomeRow*>> atGroup;
  // Where the row's income is chosen: placed on its skill, or in its
  // kink's or bundle's group (placed once the group is complete); false
  // where no skill chooses it.
  auto calibrate = [&](const IncomeRow& row) {
    const double z = row.income;
    if (KinkBunching* group = groupOf(z)) {
      atGroup[group->income].push_back(&row);
      return true;
    }
    if (const std::optional<double> n = calibrator.interiorSkill(z)) {
      placed.push_back({*n, row.weight});
      ++result.counts.interior;
      return true;
    }
    // A menu's bundle: the skills that take it form an interval of their
    // own; the top bundle's has no upper end (every skill above lo takes
    // it), and is closed below, once the rows under it are placed.
    if (!schedule.marginalRateAt(z) && schedule.taxAt(z)) {
      const auto [lo, hi] = calibrator.bunchingAt(z);
      if ((std::isfinite(hi) || (std::isfinite(lo) && lo > 0.0)) && hi > lo) {
        groups[z] = KinkBunching{z, lo, hi, 0, 0.0};
        atGroup[z].push_back(&row);
        return true;
      }
    }
    return false;
  };
  // Rows moved to the nearest income chosen, kept where the groups point.
  std::deque<IncomeRow> moved;
  for (const IncomeRow& row : rows) {
    if (row.income == 0.0) {
      idle.push_back(&row);
    } else if (!calibrate(row)) {
      unproducible.push_back(&row);
    }
  }
  if (unchosen == UnchosenIncomes::Nearest) {
    std::vector<const IncomeRow*> unmoved;
    for (const IncomeRow* row : unproducible) {
      const std::optional<double> target = calibrator.nearestChosenIncome(row->income);
      if (target) {
        moved.push_back(IncomeRow{*target, row->weight, row->line});
      }
      if (target && calibrate(moved.back())) {
        result.counts.unchosen.push_back({row->line, row->income, row->weight, *target});
      } else {
        unmoved.push_back(row);
      }
    }
    unproducible = std::move(unmoved);
  }

  for (auto& [income, members] : atGroup) {
    KinkBunching& group = groups[income];
    byIncome(members);
    if (!std::isfinite(group.highestSkill)) {
      group.highestSkill = group.lowestSkill * mirroredRatio(placed, members, group.lowestSkill);
    }
    spread(members, group.lowestSkill, group.highestSkill, placed);
    for (const IncomeRow* row : members) {
      ++group.rows;
      group.weight += row->weight;
    }
    result.counts.atKinks += group.rows;
  }
  double totalWeight = 0.0;
  for (const IncomeRow& row : rows) {
    totalWeight += row.weight;
  }
  for (const auto& [income, group] : groups) {
    if (group.rows > 0) {
      result.kinks.push_back(group);
      result.counts.kinkIncomes.push_back(income);
      result.counts.kinkShares.push_back(group.weight / totalWeight);
    }
  }

  if (!idle.empty() && placed.empty() && unproducible.empty()) {
    // Nobody works: the non-workers' skills are known only to lie below
    // where work starts, and their band is drawn from the workers' above
    // it. With no worker there is nothing to read a skill back from.
    result.failure =
        "every income of the sample is zero: nobody works, so no skill can be read "
        "back from a choice (those who do not work are placed in relation to those "
        "who do)";
    return result;
  }
  if (!idle.empty() && !calibrator.someSkillIdle()) {
    // Zero income where everybody works: no skill is low enough to choose
    // it, nor is there a nearest income to move it to.
    unproducible.insert(unproducible.end(), idle.begin(), idle.end());
    idle.clear();
  }
  std::stable_sort(unproducible.begin(), unproducible.end(),
                   [](const IncomeRow* x, const IncomeRow* y) { return x->line < y->line; });
  if (!unproducible.empty() && unchosen == UnchosenIncomes::Refuse) {
    result.failure = "no skill chooses the income of " + rowsNamed(unproducible) +
                     " under the schedule: an income inside a stretch taxed at a marginal rate "
                     "of 1 or more, one that the schedule makes no one prefer, or no income "
                     "where everybody works; skills.unchosen = \"drop\" leaves such rows out, "
                     "\"nearest\" calibrates each at the nearest income some skill chooses";
    return result;
  }
  for (const IncomeRow* row : unproducible) {
    result.counts.unchosen.push_back(
        {row->line, row->income, row->weight, std::numeric_limits<double>::quiet_NaN()});
  }
  std::stable_sort(result.counts.unchosen.begin(), result.counts.unchosen.end(),
                   [](const UnchosenRow& x, const UnchosenRow& y) { return x.line < y.line; });
  double unchosenWeight = 0.0;
  for (const UnchosenRow& row : result.counts.unchosen) {
    unchosenWeight += row.weight;
  }
  result.counts.unchosenShare = unchosenWeight / totalWeight;
  if (placed.empty()) {
    // Every row left is zero income, or none is left.
    result.failure = "no row of the sample left after " + rowsNamed(unproducible) +
                     " are left out has an income some skill chooses above zero: no skill can "
                     "be read back from a choice";
    return result;
  }
  if (!idle.empty()) {
    const double start = calibrator.edgeSkill(0.0, true);
    // The band above the threshold that the lowest workers of the
    // non-workers' weight fill, mirrored below it.
    double idleWeight = 0.0;
    for (const IncomeRow* row : idle) {
      idleWeight += row->weight;
    }
    std::vector<Placed> workers = placed;
    std::stable_sort(workers.begin(), workers.end(),
                     [](const Placed& x, const Placed& y) { return x.skill < y.skill; });
    double filled = 0.0;
    double reach = workers.empty() ? 2.0 * start : workers.back().skill;
    for (const Placed& w : workers) {
      filled += w.weight;
      if (filled >= idleWeight) {
        reach = w.skill;
        break;
      }
    }
    const double ratio = reach > start ? reach / start : 2.0;
    spread(idle, start / ratio, start, placed);
    result.counts.notWorking = static_cast<long>(idle.size());
    result.counts.workStartsAt = start;
    result.counts.notWorkingLowest = placed[placed.size() - idle.size()].skill;
    result.counts.notWorkingHighest = placed.back().skill;
  }

  result.sample = mergedSample(std::move(placed));
  return result;
}

std::string calibrateEconomySkills(Economy& economy) {
  const IncomeSample& incomes = economy.skills.incomeSample;
  std::vector<IncomeRow> rows(incomes.incomes.size());
  for (std::size_t k = 0; k < rows.size(); ++k) {
    rows[k] = IncomeRow{incomes.incomes[k], incomes.weights[k], incomes.lines[k]};
  }
  const std::shared_ptr<const Preferences> preferences = makePreferences(economy.preferences);
  const std::unique_ptr<TaxSchedule> schedule = makeTaxSchedule(economy.skills.calibrationSchedule);
  const IncomeCalibration calibration = calibrateIncomes(
      rows, *schedule, *preferences, economy.skills.kinkWindow, economy.skills.unchosen);
  if (!calibration.calibrated()) {
    economy.skills.sample = SkillSample{};
    economy.skills.calibration = CalibrationCounts{};
    economy.skills.calibration.failure = calibration.failure;
    return calibration.failure;
  }
  economy.skills.sample = calibration.sample;
  economy.skills.calibration = calibration.counts;
  return "";
}

}  // namespace optimal_tax
