/*
 * Parses the text that names a simple tax form, turns a schedule in force into the form that
 * reforms it, and maps between points of a unit box and schedules of that form. SimpleFormBox is
 * built once from the types' masses and reference incomes. The constructor builds a rising table
 * that pairs positions in [0, 1] with incomes. scheduleAt reads a point's coordinates as bracket
 * rates and threshold positions, or as a power schedule's progressivity and its rate at the mean
 * income, and pointOf maps a schedule back to a point. Rates map linearly onto [rateFloor,
 * rateCap], and threshold positions map through the income table.
 */
#include "schedule/simple_form.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace optimal_tax {

namespace {

// A power schedule's marginal rate at the mean income stays below this, so
// that its level stays positive.
constexpr double kHighestPowerRate = 0.99;

double clampedUnit(double u) {
  // A NaN coordinate counts as 0, so it lands on the box's lower edge.
  return std::clamp(std::isnan(u) ? 0.0 : u, 0.0, 1.0);
}

// The position of x in the rising table xs (between entries k - 1 and k,
// linear), as the value of ys there.
double interpolate(const std::vector<double>& xs, const std::vector<double>& ys, double x) {
  // The negated tests also send a NaN x to ys.front().
  if (!(x > xs.front())) {
    return ys.front();
  }
  if (!(x < xs.back())) {
    return ys.back();
  }
  // Since front < x < back here, the first entry above x has an index k from 1 to size - 1, so k -
  // 1 is valid. Example: xs {0, 0.5, 1}, ys {0, 10, 30}, x = 0.75 gives k = 2 and 10 + 20 * 0.5 =
  // 20.
  const auto above = std::upper_bound(xs.begin(), xs.end(), x);
  const std::size_t k = static_cast<std::size_t>(above - xs.begin());
  const double width = xs[k] - xs[k - 1];
  if (!(width > 0.0)) {
    return ys[k];
  }
  return ys[k - 1] + (ys[k] - ys[k - 1]) * ((x - xs[k - 1]) / width);
}

}  // namespace

// "flat" keeps the SimpleForm defaults; text is kept because simpleFormFileStem tells "flat" from
// "brackets:1" only by it.
std::optional<SimpleForm> parseSimpleForm(const std::string& text, std::string& error) {
  SimpleForm form;
  form.text = text;
  if (text == "flat") {
    return form;
  }
  if (text == "power") {
    form.kind = SimpleFormKind::Power;
    return form;
  }
  const std::string brackets = "brackets:";
  if (text.starts_with(brackets)) {
    const std::string count = text.substr(brackets.size());
    int k = 0;
    const auto [end, problem] = std::from_chars(count.data(), count.data() + count.size(), k);
    // from_chars rejects a leading sign or space, the end test rejects trailing characters such as
    // "3x", and "brackets:0" fails k < 1.
    if (problem != std::errc() || end != count.data() + count.size() || count.empty() || k < 1 ||
        k > kMaxSimpleBrackets) {
      error = "brackets:K takes a whole number of brackets K from 1 to " +
              std::to_string(kMaxSimpleBrackets) + ", not \"" + count + "\"";
      return std::nullopt;
    }
    form.brackets = k;
    return form;
  }
  const std::string schedule = "schedule:";
  // "schedule:" with no name falls through to the error.
  if (text.starts_with(schedule) && text.size() > schedule.size()) {
    form.scheduleName = text.substr(schedule.size());
    return form;
  }
  error = "\"" + text +
          "\" is no form: give flat, brackets:K, power or schedule:NAME (a schedule in force)";
  return std::nullopt;
}

std::optional<SimpleForm> resolveScheduleForm(const SimpleForm& form,
                                              const ScheduleOptions& schedule, std::string& error) {
  SimpleForm resolved = form;
  // Only brackets and power schedules have few parameters; a brackets schedule's count is its
  // number of rates, and the form keeps its scheduleName.
  switch (schedule.form) {
    case ScheduleForm::Brackets:
      resolved.kind = SimpleFormKind::Brackets;
      resolved.brackets = static_cast<int>(schedule.rates.size());
      if (resolved.brackets > kMaxSimpleBrackets) {
        error = "the schedule \"" + schedule.name + "\" has " + std::to_string(resolved.brackets) +
                " brackets; a form is searched with at most " + std::to_string(kMaxSimpleBrackets);
        return std::nullopt;
      }
      return resolved;
    case ScheduleForm::Power:
      resolved.kind = SimpleFormKind::Power;
      return resolved;
    case ScheduleForm::Points:
    case ScheduleForm::Menu:
    case ScheduleForm::None:
      break;
  }
  error = "the schedule \"" + schedule.name +
          "\" is given as points or a menu, which have no few parameters to set free; give it "
          "as brackets or a power schedule";
  return std::nullopt;
}

std::string simpleFormFileStem(const SimpleForm& form) {
  if (form.reformsSchedule()) {
    return "best-schedule-" + form.scheduleName;
  }
  if (form.kind == SimpleFormKind::Power) {
    return "best-power";
  }
  // "brackets:1" gives best-brackets-1, although it describes the same schedule shape as "flat".
  return form.brackets == 1 && form.text == "flat"
             ? "best-flat"
             : "best-brackets-" + std::to_string(form.brackets);
}

SimpleFormBox::SimpleFormBox(const SimpleForm& form, const ReformLimits& limits,
                             const PerType& referenceIncomes, const SkillTable& n,
                             const Model& model)
    : form_(form), limits_(limits) {
  const int types = static_cast<int>(n.size()) - 1;
  double total = 0.0;
  for (TypeIndex i = 1; i <= types; ++i) {
    total += model.mass(i);
  }
  // Both tables start at (0, 0). Type i's raw position is the mass below it plus half its own,
  // over the total: masses 1 and 1 give 0.25 and 0.75.
  quantiles_ = {0.0};
  incomes_ = {0.0};
  double below = 0.0;
  double income = 0.0;
  double weighted = 0.0;
  for (TypeIndex i = 1; i <= types; ++i) {
    const double m = model.mass(i);
    quantiles_.push_back((below + 0.5 * m) / total);
    below += m;
    // The running maximum keeps incomes_ rising, which lower_bound in quantileOf needs.
    income = std::max(income, referenceIncomes[i]);
    incomes_.push_back(income);
    weighted += m * referenceIncomes[i];
  }
  quantiles_.push_back(1.0);
  // The top entry is the most anyone can earn, maxHours times the top skill, unless a reference
  // income is higher.
  incomes_.push_back(std::max(income, model.preferences->maxHours * n[types]));
  // A mass-weighted mean; if no reference income is positive, half the top income.
  meanIncome_ = weighted > 0.0 ? weighted / total : 0.5 * incomes_.back();
  // Each income's position: halfway between its quantile and its place on
  // a log scale from the lowest income earned to the most anyone can earn.
  const auto lowest = std::upper_bound(incomes_.begin(), incomes_.end(), 0.0);
  // low is the first positive income in the table, or the top entry if there is none.
  const double low = lowest != incomes_.end() ? *lowest : incomes_.back();
  const double span = std::log(incomes_.back() / low);
  // Example: low 10, top 1000, income 100 gives a log place of 0.5, so a raw position of 0.25
  // becomes 0.375. Position 0 is left as it is, the top entry stays 1, and the blend of two rising
  // sequences keeps the table rising.
  for (std::size_t k = 1; k < incomes_.size(); ++k) {
    const double logPlace =
        incomes_[k] > low && span > 0.0 ? std::log(incomes_[k] / low) / span : 0.0;
    quantiles_[k] = 0.5 * quantiles_[k] + 0.5 * std::min(logPlace, 1.0);
  }
}

int SimpleFormBox::dimension() const {
  // K rates plus the K - 1 thresholds above the fixed zero one; power uses progressivity and the
  // rate at the mean income.
  return form_.kind == SimpleFormKind::Power ? 2 : 2 * form_.brackets - 1;
}

double SimpleFormBox::incomeAt(double q) const {
  return interpolate(quantiles_, incomes_, q);
}

double SimpleFormBox::quantileOf(double income) const {
  // The lowest quantile of that income, where several types earn it.
  if (!(income > incomes_.front())) {
    return 0.0;
  }
  if (!(income < incomes_.back())) {
    return 1.0;
  }
  // lower_bound finds the first entry at or above the income, and income > front makes k at least
  // 1.
  const auto at = std::lower_bound(incomes_.begin(), incomes_.end(), income);
  const std::size_t k = static_cast<std::size_t>(at - incomes_.begin());
  const double width = incomes_[k] - incomes_[k - 1];
  const double share = width > 0.0 ? (income - incomes_[k - 1]) / width : 1.0;
  return quantiles_[k - 1] + share * (quantiles_[k] - quantiles_[k - 1]);
}

double SimpleFormBox::rateAt(double u) const {
  return limits_.rateFloor + clampedUnit(u) * (limits_.rateCap - limits_.rateFloor);
}

double SimpleFormBox::rateCoordinate(double rate) const {
  return clampedUnit((rate - limits_.rateFloor) / (limits_.rateCap - limits_.rateFloor));
}

ScheduleOptions SimpleFormBox::scheduleAt(const std::vector<double>& point, double grant) const {
  ScheduleOptions s;
  s.name = form_.text;
  s.grant = grant;
  // AsGiven, so evaluating the point does not rebalance its grant.
  s.balance = ScheduleBalance::AsGiven;
  if (form_.kind == SimpleFormKind::Power) {
    s.form = ScheduleForm::Power;
    const double p =
        kLeastProgressivity + clampedUnit(point[0]) * (kMostProgressivity - kLeastProgressivity);
    const double highest = std::min(limits_.rateCap, kHighestPowerRate);
    const double tau = std::min(rateAt(point[1]), highest);
    s.progressivity = p;
    // The level makes 1 - level (1 - p) mean^(-p) equal tau, which pointOf inverts.
    s.level = (1.0 - tau) * std::pow(meanIncome_, p) / (1.0 - p);
    return s;
  }
  const auto k = static_cast<std::size_t>(form_.brackets);
  s.form = ScheduleForm::Brackets;
  for (std::size_t j = 0; j < k; ++j) {
    s.rates.push_back(rateAt(point[j]));
  }
  // The entries after the K rates are threshold positions; sorting makes the thresholds rise
  // whatever order the point lists them in.
  std::vector<double> quantiles(point.begin() + static_cast<long>(k), point.end());
  for (double& q : quantiles) {
    q = clampedUnit(q);
  }
  std::sort(quantiles.begin(), quantiles.end());
  s.thresholds = {0.0};
  // Thresholds rise strictly, by the least gap and by more than rounding.
  const double least = std::max(limits_.minThresholdGap, 1e-12 * incomes_.back());
  for (const double q : quantiles) {
    const double below = s.thresholds.back();
    s.thresholds.push_back(std::max(incomeAt(q), below + least));
  }
  return s;
}

std::vector<double> SimpleFormBox::pointOf(const ScheduleOptions& schedule) const {
  if (form_.kind == SimpleFormKind::Power) {
    const double p = schedule.progressivity;
    const double tau = 1.0 - schedule.level * (1.0 - p) * std::pow(meanIncome_, -p);
    return {clampedUnit((p - kLeastProgressivity) / (kMostProgressivity - kLeastProgressivity)),
            rateCoordinate(tau)};
  }
  std::vector<double> point;
  for (const double rate : schedule.rates) {
    point.push_back(rateCoordinate(rate));
  }
  // Threshold 0 is fixed and has no coordinate; clamping maps a schedule outside the box onto its
  // edges.
  for (std::size_t j = 1; j < schedule.thresholds.size(); ++j) {
    point.push_back(quantileOf(schedule.thresholds[j]));
  }
  return point;
}

}  // namespace optimal_tax
