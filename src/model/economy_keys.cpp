/*
 * Describes every key an economy file may set and checks how the keys fit together. buildKeys
 * fills a table of EconomyKey records, grouped by section. Each record holds the key's kind, its
 * meaning, its bounds, a getter and setter on Economy, an optional cross-key check and an optional
 * test of whether the key is read at all. The table is built once and cached by economyKeys.
 * findEconomyKey, economySections, keysListing and the enum-name helpers all read that one table.
 * The helpers in the anonymous namespace come in two families: "unread" functions return an empty
 * string when the key is read and otherwise the reason it is ignored, and Check functions return
 * std::nullopt when a rule between keys holds and otherwise a message.
 */
#include "model/economy_keys.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "distributions/band_skill.hpp"
#include "distributions/normal_probability.hpp"
#include "model/money_scale.hpp"
#include "model/preferences.hpp"
#include "model/type_masses.hpp"

namespace optimal_tax {

namespace {

// Used as both bounds of grid_start, so any finite value passes withinBounds. boundsMessage and
// rangeText test for two infinite bounds and then print no range at all.
constexpr double kUnbounded = std::numeric_limits<double>::infinity();

using Kind = EconomyKey::Kind;
using Check = std::optional<std::string>;

// Shared reason why the log-normal keys (quantiles, spacing, log_mean, log_sd) are ignored. The
// skills come from elsewhere in three cases, and each case has its own message. An empty result
// means the distribution keys are read.
std::string distributionUnread(const Economy& e) {
  if (e.skillsFromLevels()) {
    return "cannot be given together with skills.levels: the levels are every type's skill, so "
           "the distribution keys have no use";
  }
  // Tested before skillsFromFile. An economy calibrated from incomes also counts as a file sample
  // (see sampleKey), and this order gives it the income-file message.
  if (e.calibratedFromIncomes()) {
    return "cannot be given together with skills.income_file: the skills calibrated from the "
           "incomes are the distribution";
  }
  if (e.skillsFromFile()) {
    return "cannot be given together with skills.file: the file's skills are the distribution";
  }
  // No other source of skills applies, so the distribution is what gives them and its keys are
  // read.
  return "";
}

// Types: read unless levels give them, or a file gives one type per
// distinct skill (types = 0, what the file reader sets when no types are
// given beside a file).
std::string typesUnread(const Economy& e) {
  // A file sample with types still 0 reports types as unread. Setting it to 2 or more makes the
  // key read and changes how the sample becomes types.
  if (e.skillsFromFile() && e.skills.types == 0) {
    return std::string("of 0 is what leaving it out beside ") +
           (e.calibratedFromIncomes() ? "skills.income_file" : "skills.file") +
           " gives (one type per distinct skill); give 2 or more to summarise the sample into "
           "that many equal-mass types";
  }
  // Without a file, types is ignored only when levels give the skills. Levels fix N as their
  // count.
  return e.skillsFromLevels() ? distributionUnread(e) : "";
}

// The Pareto keys need both a log-normal distribution and exact quantiles. With levels or a
// sample, the distribution's own reason is given instead.
std::string paretoUnread(const Economy& e) {
  if (!e.skillsFromDistribution()) {
    return distributionUnread(e);
  }
  return e.skills.quantiles == SkillQuantiles::Exact
             ? ""
             : "belongs to quantiles = \"exact\": the tail joins the exact quantiles";
}

// join_width is read in two settings. The first is a distribution whose pareto_from is above 0,
// which still needs exact quantiles through paretoUnread. The second is a sample with tail_from
// above 0 and kernel smoothing. For example, a raw sample with tail_from 0.9 gets the smoothing
// message, and the same sample with kernel smoothing gets "".
std::string joinWidthUnread(const Economy& e) {
  if (e.skillsFromDistribution()) {
    return e.skills.paretoFrom > 0.0 ? paretoUnread(e)
                                     : "belongs to a Pareto tail (skills.pareto_from)";
  }
  if (e.skillsFromLevels()) {
    return distributionUnread(e);
  }
  // A tail_from of exactly 0 is the "no tail" value for a sample.
  if (e.skills.tailFrom == 0.0) {
    return "belongs to a fitted tail (skills.tail_from)";
  }
  return e.skills.smoothing == SkillSmoothing::Kernel
             ? ""
             : "joins a smoothed body to its tail; a raw sample has no density to join "
               "(skills.smoothing = \"kernel\" gives one)";
}

// The opposite of paretoUnread among distributions: the grid keys are read only with tabulated
// quantiles, because exact quantiles come straight from the normal.
std::string gridUnread(const Economy& e) {
  if (!e.skillsFromDistribution()) {
    return distributionUnread(e);
  }
  return e.skills.quantiles == SkillQuantiles::Exact
             ? "belongs to quantiles = \"tabulated\": exact quantiles need no grid"
             : "";
}

// The key that gives an economy its sample.
std::string sampleKey(const Economy& e) {
  return e.calibratedFromIncomes() ? "skills.income_file" : "skills.file";
}

// A sample overrides levels whether it comes from skills.file or skills.income_file. Otherwise
// levels count as read only when the economy takes its skills from them.
std::string levelsUnread(const Economy& e) {
  if (e.skillsFromFile()) {
    return "cannot be given together with " + sampleKey(e) + ": the file gives every type's skill";
  }
  return e.skillsFromLevels() ? "" : "no levels given";
}

// Level weights follow levels. The file case is tested first, so a sample with weights gets the
// conflict message rather than the "belongs beside" one.
std::string skillWeightsUnread(const Economy& e) {
  if (e.skillsFromFile()) {
    return "cannot be given together with " + sampleKey(e) +
           ": the file's weight column gives them";
  }
  return e.skillsFromLevels() ? "" : "belongs beside skills.levels: one weight per level";
}

// A non-empty path makes skills.file read. The clash with an income file is reported under
// skills.income_file instead.
std::string fileUnread(const Economy& e) {
  return !e.skills.file.empty() ? "" : "no file given";
}

// Both paths given is refused here, so only the income-file key carries the message.
std::string incomeFileUnread(const Economy& e) {
  if (!e.skills.file.empty() && e.calibratedFromIncomes()) {
    return "cannot be given together with skills.file: the skills come from one sample, the "
           "skill file's or the one calibrated from incomes";
  }
  return e.calibratedFromIncomes() ? "" : "no income file given";
}

// Shared by calibrate_under, kink_window and unchosen, which only shape the calibration from
// incomes.
std::string calibrationUnread(const Economy& e) {
  return e.calibratedFromIncomes() ? "" : "belongs beside skills.income_file";
}

// Used for smoothing and tail_from, which reshape a sample of either kind.
std::string sampleShapeUnread(const Economy& e) {
  return e.skillsFromFile() ? ""
                            : "belongs to a sample of skills (skills.file or skills.income_file)";
}

// The bandwidth needs a sample and then kernel smoothing. Each missing step gives its own reason.
std::string bandwidthUnread(const Economy& e) {
  if (!e.skillsFromFile()) {
    return sampleShapeUnread(e);
  }
  return e.skills.smoothing == SkillSmoothing::Kernel ? "" : "belongs to smoothing = \"kernel\"";
}

// The listed weights are read only under the weighted criterion and then only with the list rule.
// Any other rule computes every type's weight itself.
std::string socialWeightsUnread(const Economy& e) {
  if (e.welfare.criterion != WelfareCriterion::Weighted) {
    return "applies only with criterion = \"weighted\"";
  }
  return e.welfare.weightsRule == WeightsRule::List
             ? ""
             : "cannot be given together with a weights_rule: the rule gives every weight";
}

std::string weightsRuleUnread(const Economy& e) {
  return e.welfare.criterion == WelfareCriterion::Weighted
             ? ""
             : "applies only with criterion = \"weighted\"";
}

// The criterion test runs first, so under a non-weighted criterion the message names the criterion
// rather than the rule.
std::string weightsPowerUnread(const Economy& e) {
  if (const std::string unread = weightsRuleUnread(e); !unread.empty()) {
    return unread;
  }
  return e.welfare.weightsRule == WeightsRule::SkillPower
             ? ""
             : "applies only with weights_rule = \"skill-power\"";
}

// The message names the current form through formName, which reads the choices of the
// preferences.form key in the cached table.
std::string logLeisureOnly(const Economy& e) {
  return e.preferences.form == PreferenceForm::LogLeisure
             ? ""
             : std::string("applies only with form = \"log-leisure\" (preferences.form is \"") +
                   formName(e.preferences.form) + "\")";
}

// The keys of U and v: read by the forms built of them.
std::string powerFormsOnly(const Economy& e) {
  return e.preferences.form != PreferenceForm::LogLeisure
             ? ""
             : "applies only with form = \"isoelastic\" or \"no-income-effect\" "
               "(preferences.form is \"log-leisure\")";
}

Check maxHoursCondition(const Economy& e) {
  // Written as a negated "below 1", so a NaN also fails. Under the other forms max_hours is
  // limited only by its table bounds.
  if (e.preferences.form == PreferenceForm::LogLeisure && !(e.preferences.maxHours < 1.0)) {
    return std::string(
        "must lie below 1 with form = \"log-leisure\", where hours are a share of "
        "the day");
  }
  return std::nullopt;
}

std::string aversionUnread(const Economy& e) {
  return e.welfare.criterion == WelfareCriterion::InequalityAverse
             ? ""
             : "applies only with criterion = \"inequality-averse\"";
}

std::string participationUnread(const Economy& e) {
  return e.participationMargin() ? "" : "belongs to costs = \"logistic\"";
}

// An elasticity is met under a schedule in force by a form whose own
// parameter moves it.
Check targetElasticityCondition(const Economy& e) {
  // Zero means no target, and the form's own parameter stands as given.
  if (e.preferences.targetElasticity == 0.0) {
    return std::nullopt;
  }
  // A preferences object is built only to ask whether its form has a parameter that moves the
  // elasticity. A null key means none, and the target is refused.
  if (makePreferences(e.preferences)->elasticityKey() == nullptr) {
    return "with no income effect the elasticity of taxable income is "
           "preferences.labour_elasticity itself: give it there";
  }
  return std::nullopt;
}

Check targetAtCondition(const Economy& e) {
  // elasticityPoint parses the text. Any value it rejects, such as "p0", "p100" or a word, gets
  // this message with the text quoted.
  if (!elasticityPoint(e.preferences.targetAt)) {
    return "must be pXX with XX strictly between 0 and 100 (a skill percentile) or a "
           "positive income, not \"" +
           e.preferences.targetAt + "\"";
  }
  return std::nullopt;
}

// target_at only places a target, so without a target elasticity it is ignored.
std::string targetAtUnread(const Economy& e) {
  return e.preferences.targetElasticity == 0.0 ? "belongs to preferences.target_elasticity" : "";
}

// A share working is met under a schedule in force: the economy's own, or
// the one its incomes were earned under.
Check targetEmploymentCondition(const Economy& e) {
  // The target passes when there is none, when the economy has its own schedule, or when the
  // skills are calibrated from incomes, whose calibrate_under schedule is then the one in force.
  if (e.participation.targetEmployment == 0.0 || e.schedule.given() || e.calibratedFromIncomes()) {
    return std::nullopt;
  }
  return "needs a schedule in force to work under: the economy's [schedule], or "
         "skills.calibrate_under";
}

// Expected utility over the costs of working is linear in them: a criterion
// that adds utilities takes it as it is, one that does not (the worst-off
// worker, whose cost is unbounded) has no finite value.
Check participationCondition(const Economy& e) {
  // Only the logistic cost of working imposes this rule. With no participation margin any
  // criterion passes.
  if (!e.participationMargin()) {
    return std::nullopt;
  }
  // Only these two criteria add up utilities linearly, so inequality-averse and maximin are
  // refused.
  if (e.welfare.criterion != WelfareCriterion::Utilitarian &&
      e.welfare.criterion != WelfareCriterion::Weighted) {
    return std::string(
        "needs welfare.criterion = \"utilitarian\" or \"weighted\": with a cost of working "
        "that is unbounded, the worst-off worker (maximin) has no finite utility, and a "
        "concave criterion of utility less that cost has no expectation in closed form");
  }
  return std::nullopt;
}

Check minHoursCondition(const Economy& e) {
  // The negated strict test also refuses min_hours equal to max_hours.
  if (!(e.participation.minHours < e.preferences.maxHours)) {
    return std::string("must lie below preferences.max_hours");
  }
  return std::nullopt;
}

// A tail the quantiles will use: both keys given and within their ranges.
bool tailGiven(const Economy& e) {
  // Holds only for exact quantiles with an index in (1, kMaxParetoTailIndex] and a start in [0.5,
  // 1). For example, index 2.5 from 0.9 holds, while index 1 or a start of 0.4 does not.
  // skillDistribution builds no tail from an out-of-range pair, so the range checks of other keys
  // still see a valid log-normal.
  const SkillOptions& s = e.skills;
  return s.quantiles == SkillQuantiles::Exact && s.paretoTailIndex > 1.0 &&
         s.paretoTailIndex <= kMaxParetoTailIndex && s.paretoFrom >= 0.5 && s.paretoFrom < 1.0;
}

// The schedule in force: its keys are read once a form is given, each by
// the forms it belongs to.

std::string scheduleUnread(const Economy& e, bool readByForm, const char* forms) {
  // There are two steps: no schedule at all comes first, then a schedule whose form does not read
  // the key. The forms text is used only in the second message.
  if (!e.schedule.given()) {
    return "belongs to a schedule, and none is given (schedule.form)";
  }
  if (!readByForm) {
    return std::string("applies only with form = ") + forms + " (the schedule's form is \"" +
           scheduleFormName(e.schedule.form) + "\")";
  }
  return "";
}

std::string anyScheduleKey(const Economy& e) {
  // Passes true as the form test, so only the "no schedule given" reason can come back.
  return scheduleUnread(e, true, "");
}

std::string bracketsKey(const Economy& e) {
  // Thresholds and rates belong to brackets alone.
  return scheduleUnread(e, e.schedule.form == ScheduleForm::Brackets, "\"brackets\"");
}

std::string grantKey(const Economy& e) {
  // The grant is read by brackets and by the power schedule, which adds it to level z^(1 -
  // progressivity).
  const ScheduleForm form = e.schedule.form;
  return scheduleUnread(e, form == ScheduleForm::Brackets || form == ScheduleForm::Power,
                        "\"brackets\" or \"power\"");
}

// level and progressivity belong to the power form alone.
std::string powerKey(const Economy& e) {
  return scheduleUnread(e, e.schedule.form == ScheduleForm::Power, "\"power\"");
}

bool pointsOrMenu(const Economy& e) {
  // The two forms that list incomes, with taxes for points and consumptions for a menu.
  return e.schedule.form == ScheduleForm::Points || e.schedule.form == ScheduleForm::Menu;
}

std::string scheduleFileKey(const Economy& e) {
  // With points or a menu, the file key still counts as unread until a file path is given.
  const std::string unread = scheduleUnread(e, pointsOrMenu(e), "\"points\" or \"menu\"");
  return !unread.empty() || e.schedule.fromFile() ? unread : "no file given";
}

// Lists a file may give instead: read when no file is given.
std::string listBeside(const Economy& e, bool readByForm, const char* forms) {
  const std::string unread = scheduleUnread(e, readByForm, forms);
  // A list is read only when its form matches and no schedule file is given. With a file, the
  // file's columns take its place.
  if (!unread.empty() || !e.schedule.fromFile()) {
    return unread;
  }
  return "cannot be given together with schedule.file: the file's columns give them";
}

std::string incomesKey(const Economy& e) {
  // The incomes list serves both points and menu, so either form reads it.
  return listBeside(e, pointsOrMenu(e), "\"points\" or \"menu\"");
}

std::string taxesKey(const Economy& e) {
  return listBeside(e, e.schedule.form == ScheduleForm::Points, "\"points\"");
}

std::string consumptionsKey(const Economy& e) {
  return listBeside(e, e.schedule.form == ScheduleForm::Menu, "\"menu\"");
}

// Tested before the general schedule check. With a menu, balance is unread even though a schedule
// is given, because a menu has no grant to shift.
std::string balanceKey(const Economy& e) {
  if (e.schedule.form == ScheduleForm::Menu) {
    return "does not apply to a menu, which has no grant to adjust";
  }
  return anyScheduleKey(e);
}

// A schedule's name: 1 to 40 letters, digits, - or _.
Check nameCondition(const std::string& name) {
  // Both limits count bytes of the std::string, and an empty name fails.
  if (name.empty() || name.size() > 40) {
    return std::string("must be 1 to 40 characters long");
  }
  for (const char c : name) {
    // Plain character-range tests, so any byte outside ASCII letters and digits, including each
    // byte of a UTF-8 letter, is refused.
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!allowed) {
      return std::string(
          "may hold only letters, digits, - and _ (it names the schedule's columns)");
    }
  }
  return std::nullopt;
}

// Applies the name rules to schedule.name, which names the schedule's columns in the outputs.
Check scheduleNameCondition(const Economy& e) {
  return nameCondition(e.schedule.name);
}

// None, or a schedule's name.
Check spacingCondition(const Economy& e) {
  // Graded spacing places bands of unequal probability, and only exact quantiles can place them.
  if (e.gradedTypes() && e.skills.quantiles != SkillQuantiles::Exact) {
    return std::string(
        "graded needs quantiles = \"exact\": the tabulated distribution function "
        "places equal bands only");
  }
  return std::nullopt;
}

Check rateFloorCondition(const Economy& e) {
  // Strict, so a floor equal to the cap is refused. The cap's value is quoted in the message.
  if (!(e.reform.rateFloor < e.reform.rateCap)) {
    return "must lie below reform.rate_cap (" + numberText(e.reform.rateCap) + ")";
  }
  return std::nullopt;
}

Check revenueFromCondition(const Economy& e) {
  // An empty revenue_from is the default "none". Any other value must pass the same rules as a
  // schedule name.
  return e.government.revenueFrom.empty() ? std::nullopt : nameCondition(e.government.revenueFrom);
}

// Entries that rise strictly from 0: "" or what is wrong.
Check risingFromZero(const std::vector<double>& values, const char* what, std::size_t least) {
  // The count is checked first. Callers pass least as 1 or 2, so values[0] exists once this
  // passes.
  if (values.size() < least || static_cast<long>(values.size()) > kMaxSchedulePoints) {
    return "must list " + std::to_string(least) + " to " + std::to_string(kMaxSchedulePoints) +
           " " + what + "; it lists " + std::to_string(values.size());
  }
  // An exact comparison with 0: a first entry of 1e-12 is refused.
  if (values[0] != 0.0) {
    return "must start at 0 (the schedule begins at zero income), not " + numberText(values[0]);
  }
  // Entries are numbered from 1 in the message. For {0, 10, 10} the loop stops at k = 2 and
  // reports entry 3 (10) not above entry 2 (10). The negated comparison also stops at a NaN.
  for (std::size_t k = 1; k < values.size(); ++k) {
    if (!(values[k - 1] < values[k])) {
      return std::string(what) + " must rise strictly; entry " + std::to_string(k + 1) + " (" +
             numberText(values[k]) + ") is not above entry " + std::to_string(k) + " (" +
             numberText(values[k - 1]) + ")";
    }
  }
  return std::nullopt;
}

Check thresholdsCondition(const Economy& e) {
  return risingFromZero(e.schedule.thresholds, "thresholds", 1);
}

// Returns nothing when the counts agree. For 3 thresholds and 2 rates the message reads "must list
// one rate per threshold: 3 thresholds, 2 rates".
Check sameCount(std::size_t count, std::size_t other, const char* what, const char* others) {
  if (count != other) {
    return "must list one " + std::string(what) + " per " + others + ": " + std::to_string(other) +
           " " + others + "s, " + std::to_string(count) + " " + what + "s";
  }
  return std::nullopt;
}

Check ratesCondition(const Economy& e) {
  // Rates are counted against thresholds, one marginal rate per bracket start.
  return sameCount(e.schedule.rates.size(), e.schedule.thresholds.size(), "rate", "threshold");
}

// The points' or the menu's incomes, wherever they come from.
Check pointIncomesCondition(const ScheduleOptions& s) {
  // pointIncomes gives the incomes from the list or from a file's rows. Points must rise strictly
  // from 0 with at least two entries. A menu's bundles only need a count from 1 to the limit, in
  // any order.
  if (s.form == ScheduleForm::Points) {
    return risingFromZero(s.pointIncomes(), "incomes", 2);
  }
  const std::size_t count = s.pointIncomes().size();
  if (count < 1 || static_cast<long>(count) > kMaxSchedulePoints) {
    return "must list 1 to " + std::to_string(kMaxSchedulePoints) + " bundles; it lists " +
           std::to_string(count);
  }
  return std::nullopt;
}

Check incomesCondition(const Economy& e) {
  // Serves the incomes key. scheduleFileCondition calls pointIncomesCondition on its own for the
  // file case.
  return pointIncomesCondition(e.schedule);
}

Check taxesCondition(const Economy& e) {
  // Taxes are counted against the incomes list. They are read only when no file is given, so the
  // list is what they pair with.
  return sameCount(e.schedule.taxes.size(), e.schedule.incomes.size(), "tax", "income");
}

Check consumptionsCondition(const Economy& e) {
  return sameCount(e.schedule.consumptions.size(), e.schedule.incomes.size(), "consumption",
                   "income");
}

// What a schedule's file holds, as the file's columns would be checked.
Check scheduleFileCondition(const Economy& e) {
  const ScheduleOptions& s = e.schedule;
  const ScheduleData& data = s.fileData;
  // Lengths are compared first so that the row loop below can index both columns by the same k.
  if (data.incomes.size() != data.values.size()) {
    return std::string("holds columns of different lengths");
  }
  // An empty file result counts as not read and is refused before any income rule runs.
  if (data.incomes.empty()) {
    return std::string("holds no rows (the file was not read)");
  }
  // The income rules for points or a menu are applied to the file's incomes, and their message is
  // prefixed so it names the file.
  if (const Check problem = pointIncomesCondition(s)) {
    return "holds incomes that do not do: " + *problem;
  }
  const bool menu = s.form == ScheduleForm::Menu;
  for (std::size_t k = 0; k < data.incomes.size(); ++k) {
    const double income = data.incomes[k];
    const double value = data.values[k];
    // The comparisons are negated so that a NaN in either column also fails. A menu's value is a
    // consumption and must be positive. A point's value is a tax and may be negative down to minus
    // the limit. Only the first bad row is reported.
    if (!(income >= 0.0 && income <= kMaxScheduleAmount) ||
        !(std::fabs(value) <= kMaxScheduleAmount) || (menu && !(value > 0.0))) {
      return "holds the row " + numberText(income) + ", " + numberText(value) +
             ": incomes lie within 0 to " + numberText(kMaxScheduleAmount) +
             (menu ? ", consumptions above 0" : ", taxes within plus or minus the same");
    }
  }
  return std::nullopt;
}

// The distribution's skills, with its tail where one is given in range.
// The skill of the bottom or the top type's band, as the spacing places it.
double extremeSkill(const Economy& e, const LogNormalWithTail& distribution, bool top) {
  const int types = e.skills.types;
  if (e.skills.spacing == SkillSpacing::Graded) {
    // Graded spacing gives unequal bands, so the outermost ones come from typeBands and the
    // distribution turns each into a skill.
    const std::vector<TypeBand> bands = typeBands(types, true);
    return distribution.skillOfBand(top ? bands.back() : bands.front());
  }
  // Uniform spacing names bands by index, 1 for the bottom and types for the top, out of types
  // equal bands.
  return distribution.bandSkill(top ? types : 1, types);
}

LogNormalWithTail skillDistribution(const Economy& e) {
  // Outside the tailGiven ranges the tail index and start are passed as 0, which builds a plain
  // log-normal. join_width is passed through either way.
  const bool tail = tailGiven(e);
  return LogNormalWithTail(e.skills.logMean, e.skills.logSd, tail ? e.skills.paretoTailIndex : 0.0,
                           tail ? e.skills.paretoFrom : 0.0, e.skills.joinWidth);
}

// Why skills from lowest to highest cannot be solved, or "": once divided by
// the economy's money scale (model/money_scale.hpp) they must lie within
// the skills a solve can handle in double precision. The scale is the
// caller's to find once: for a sample it is the sample's median, which
// costs a pass over the sample.
std::string skillSpanProblem(double scale, double lowest, double highest) {
  // All three conditions must hold for an empty result, so a NaN bound also fails. The upper money
  // limit applies to the raw skill, not the scaled one. With a scale of 1 the message leaves out
  // the scale clause.
  if (lowest / scale >= kMinSkill && highest / scale <= kMaxSkill && highest <= kMaxMoneyAmount) {
    return "";
  }
  return "beyond the " + numberText(kMinSkill) + " to " + numberText(kMaxSkill) +
         (scale == 1.0 ? std::string()
                       : " times the economy's money scale (" + numberText(scale) + ")") +
         " a solve can handle in double precision";
}

// The lowest and highest skills of the log-normal, those of the bottom and
// top types' bands, within the skills a solve can handle (as the quantiles
// place them exactly; the tabulated ones lie within a band of them).
Check logSdCondition(const Economy& e) {
  const LogNormalWithTail lognormal(e.skills.logMean, e.skills.logSd, 0.0, 0.0, 0.0);
  // The lowest skill is taken from the log-normal without a tail, since a tail only changes the
  // top.
  const double lowest = extremeSkill(e, lognormal, false);
  // With a tail the log-normal stops where the tail takes over (the tail's
  // own top is its index's to check).
  const LogNormalWithTail distribution = skillDistribution(e);
  // With a tail in force, the body ends at whichever comes first, the join skill or the top band's
  // skill. A tail starting above the top band leaves the top band on the log-normal.
  const double highest = distribution.hasTail() ? std::min(distribution.skillAtJoin(),
                                                           extremeSkill(e, lognormal, true))
                                                : extremeSkill(e, lognormal, true);
  // moneyScaleOf is computed here on each call. For a distribution no pass over a sample is
  // involved.
  if (const std::string problem = skillSpanProblem(moneyScaleOf(e), lowest, highest);
      !problem.empty()) {
    return "spreads the skills of " + std::to_string(e.skills.types) + " types from about " +
           numberText(lowest) + " to " + numberText(highest) + ", " + problem;
  }
  return std::nullopt;
}

Check gridStartCondition(const Economy& e) {
  const SkillOptions& s = e.skills;
  // Strict and negated, so a grid_start equal to log_mean or a NaN fails before the normal
  // probability is computed.
  if (!(s.gridStart < s.logMean)) {
    return "must lie below skills.log_mean (" + numberText(s.logMean) + ")";
  }
  // The probability mass of log skill below the grid start, under the normal with the given mean
  // and standard deviation.
  const double below = normalProbabilityBelow(s.gridStart, s.logMean, s.logSd);
  if (below > kMaxMassBelowGrid) {
    // Three point one standard deviations leave 0.097 % below; the
    // suggestion is rounded down to hundredths.
    const double enough = std::floor((s.logMean - 3.1 * s.logSd) * 100.0 + 1e-9) / 100.0;
    char share[32];
    // Two significant digits of the percentage, so a mass of 0.0035 prints as 0.35.
    std::snprintf(share, sizeof share, "%.2g", below * 100.0);
    return "leaves " + std::string(share) +
           " % of the probability below the grid (at most 0.1 % is allowed); a grid_start of " +
           numberText(enough) + " or lower would do";
  }
  return std::nullopt;
}

Check gridStepCondition(const Economy& e) {
  const SkillOptions& s = e.skills;
  // The count is the distance from grid start to mean divided by the step. For example, a distance
  // of 4 in log skill at step 0.001 makes 4000 steps. grid_step's table bounds exclude 0, so the
  // division has a positive divisor.
  if ((s.logMean - s.gridStart) / s.gridStep > static_cast<double>(kMaxGridPoints) / 2) {
    return "is too fine for the grid: at most " + std::to_string(kMaxGridPoints / 2) +
           " steps between skills.grid_start and skills.log_mean";
  }
  return std::nullopt;
}

Check levelsCondition(const Economy& e) {
  const std::vector<double>& levels = e.skills.levels;
  // N is the number of levels, so it must lie in the same range as skills.types.
  if (static_cast<long>(levels.size()) < kMinTypes ||
      static_cast<long>(levels.size()) > kMaxTypes) {
    return "must list " + std::to_string(kMinTypes) + " to " + std::to_string(kMaxTypes) +
           " skills, one per type; it lists " + std::to_string(levels.size());
  }
  // Each level must exceed the one before. After this loop, front and back are the least and
  // greatest skills.
  for (std::size_t k = 1; k < levels.size(); ++k) {
    if (!(levels[k - 1] < levels[k])) {
      return "skills must increase strictly from type to type; entry " + std::to_string(k + 1) +
             " (" + numberText(levels[k]) + ") is not above entry " + std::to_string(k) + " (" +
             numberText(levels[k - 1]) + ")";
    }
  }
  // Only the two ends need the span check, because the strict rise puts every other level between
  // them.
  if (const std::string problem = skillSpanProblem(moneyScaleOf(e), levels.front(), levels.back());
      !problem.empty()) {
    return "spans " + numberText(levels.front()) + " to " + numberText(levels.back()) + ", " +
           problem;
  }
  return std::nullopt;
}

Check paretoIndexCondition(const Economy& e) {
  const double a = e.skills.paretoTailIndex;
  // Zero is the "no tail" value. Any other index must exceed 1, so 0.5 or exactly 1 is refused.
  if (a != 0.0 && !(a > 1.0)) {
    return "must lie above 1 (a tail of index 1 or less has no mean), or be 0 for no tail";
  }
  // The two zero tests must agree. Index 2 with pareto_from 0, or index 0 with pareto_from 0.9,
  // gives this message.
  if ((a == 0.0) != (e.skills.paretoFrom == 0.0)) {
    return "comes together with skills.pareto_from: give both or neither";
  }
  // The top skill is checked only for a tail in range, since an out-of-range pair has already
  // failed above or builds no tail.
  if (tailGiven(e)) {
    // The top type's skill, as the skills will be: n(p0) ((1 - p0) / (0.5 / N))^(1/a).
    const double highest = extremeSkill(e, skillDistribution(e), true);
    // Passing the top skill as both ends applies the lower limit to it too, though only the upper
    // one matters for a top skill.
    if (!skillSpanProblem(moneyScaleOf(e), highest, highest).empty()) {
      // The limit shown is the tighter of the two upper limits in skillSpanProblem: the scaled
      // skill limit and the money limit.
      const double top = std::min(kMaxSkill * moneyScaleOf(e), kMaxMoneyAmount);
      return "makes the top skill of " + std::to_string(e.skills.types) + " types about " +
             numberText(highest) + ", beyond the " + numberText(top) +
             " a solve can handle in double precision; take a larger index";
    }
  }
  return std::nullopt;
}

Check paretoFromCondition(const Economy& e) {
  const double p0 = e.skills.paretoFrom;
  // Zero means no tail. Any start in (0, 0.5) is refused, and the table's bounds already keep it
  // below 1.
  if (p0 != 0.0 && !(p0 >= 0.5)) {
    return "must be from 0.5 (the tail joins the upper half), or 0 for no tail";
  }
  return std::nullopt;
}

Check skillWeightsCondition(const Economy& e) {
  const std::vector<double>& weights = e.skills.weights;
  // Weights are optional, but when given there must be one per level.
  if (!weights.empty() && weights.size() != e.skills.levels.size()) {
    return "must list one weight per level: " + std::to_string(e.skills.levels.size()) +
           " levels, " + std::to_string(weights.size()) + " weights";
  }
  // On an empty list both iterators are end(). They are dereferenced only behind the non-empty
  // test in the next condition.
  const auto [least, most] = std::minmax_element(weights.begin(), weights.end());
  // The largest weight may be at most kMaxWeight times the smallest. Written negated, so a NaN
  // also fails.
  if (!weights.empty() && !(*most <= *least * kMaxWeight)) {
    return "spans more than a factor of " + numberText(kMaxWeight) + " from least to most";
  }
  if (weights.empty()) {
    return std::nullopt;
  }
  // weightsScaleProblem adds its own test of the whole list, and its message follows "the
  // weights".
  if (const std::string problem = weightsScaleProblem(weights); !problem.empty()) {
    return "the weights " + problem;
  }
  return std::nullopt;
}

Check fileCondition(const Economy& e) {
  const SkillSample& sample = e.skills.sample;
  // The sample's columns must pair up before the loop indexes both by k.
  if (sample.skills.size() != sample.weights.size()) {
    return std::string("holds skills and weights of different counts");
  }
  // An empty sample is taken as a file that was not read.
  if (sample.skills.empty()) {
    return std::string("holds no skills (the file was not read)");
  }
  if (static_cast<long>(sample.skills.size()) > kMaxSkillFileRows) {
    return "holds more than " + std::to_string(kMaxSkillFileRows) + " distinct skills";
  }
  // With types 0 each distinct skill is one type, so a file with a single distinct skill would
  // give one type, below the least an economy needs.
  if (e.skills.types == 0 && sample.skills.size() < static_cast<std::size_t>(kMinTypes)) {
    return std::string(
        "holds a single distinct skill: an economy needs two types at least, and each distinct "
        "skill of a file is one type");
  }
  // The money scale is found once, before the loop. For a sample, finding it takes a pass over the
  // sample.
  const double scale = moneyScaleOf(e);
  for (std::size_t k = 0; k < sample.skills.size(); ++k) {
    const double skill = sample.skills[k];
    // Each skill is checked on its own against the scaled limits, and the first one out of range
    // is reported.
    if (const std::string problem = skillSpanProblem(scale, skill, skill); !problem.empty()) {
      return "holds the skill " + numberText(skill) + ", " + problem;
    }
    // The sample must already be sorted and free of duplicates. A repeated or falling skill fails
    // at its own row.
    if (k > 0 && !(sample.skills[k - 1] < skill)) {
      return std::string("holds skills that are not distinct and rising (not read as a file is)");
    }
    // Weights must be positive and finite. This refuses 0, negative values, infinities and NaN.
    if (!(sample.weights[k] > 0.0 && std::isfinite(sample.weights[k]))) {
      return "holds the weight " + numberText(sample.weights[k]) + "; weights are positive";
    }
  }
  if (const std::string problem = weightsScaleProblem(sample.weights); !problem.empty()) {
    return "holds weights that " + problem;
  }
  return std::nullopt;
}

Check incomeFileCondition(const Economy& e) {
  // The calibration needs the schedule the incomes were earned under, so its absence is reported
  // first.
  if (e.skills.calibrateUnder.empty()) {
    return std::string(
        "needs skills.calibrate_under: the schedule the incomes were earned under, from which "
        "each earner's skill is read back");
  }
  // A failure recorded by the calibration is passed on as its own message.
  if (!e.skills.calibration.failure.empty()) {
    return e.skills.calibration.failure;
  }
  // The sample is calibrated once every other key has passed: until then
  // there is none to check.
  return e.skills.sample.skills.empty() ? std::nullopt : fileCondition(e);
}

// A smoothed sample or one with a fitted tail is summarised into types at
// its quantiles: it needs their number.
Check sampleShapeCondition(const Economy& e) {
  // Reshaping means kernel smoothing or a fitted tail. Either one summarises the sample into N
  // types at quantiles, so types 0, which means "one per skill", cannot stand with it.
  if (e.sampleReshaped() && e.skills.types == 0) {
    return std::string(
        "needs skills.types: a smoothed sample or one with a fitted tail is summarised into "
        "that many equal-mass types at its quantiles");
  }
  return std::nullopt;
}

Check socialWeightsCondition(const Economy& e) {
  const std::vector<double>& weights = e.welfare.weights;
  const int types = e.typeCount();
  // typeCount gives N however the types arise, from skills.types, levels or a file's distinct
  // skills.
  if (static_cast<int>(weights.size()) != types) {
    return "must list one weight per type: " + std::to_string(types) + " types, " +
           std::to_string(weights.size()) + " weights";
  }
  // One positive weight is enough. The table's lower bound of 0 already refuses negative entries,
  // so only all zeros can fail here.
  for (double w : weights) {
    if (w > 0.0) {
      return std::nullopt;
    }
  }
  return std::string("must not all be zero: some type's utility must count");
}

Check rateToCondition(const Economy& e) {
  // Equal values are allowed, which tries a single rate.
  if (e.flatTax.rateTo < e.flatTax.rateFrom) {
    return "must not lie below flat_tax.rate_from (" + numberText(e.flatTax.rateFrom) + ")";
  }
  return std::nullopt;
}

Check rateStepCondition(const Economy& e) {
  const FlatTaxOptions& f = e.flatTax;
  // The whole k of the first and last rate, computed in doubles first: an
  // index too large for a long is refused before it is rounded.
  const double first = std::nearbyint(f.rateFrom / f.rateStep);
  // For example, 0 to 0.9 at step 0.01 gives first 0 and last 90, which is 91 rates.
  const double last = std::nearbyint(f.rateTo / f.rateStep);
  if (!(std::fabs(first) <= kMaxRateIndex && std::fabs(last) <= kMaxRateIndex)) {
    return "is too small beside the rates: their whole multiples of it would exceed " +
           numberText(kMaxRateIndex);
  }
  // The count is compared in doubles, so a huge index gap cannot overflow an integer before the
  // test.
  if (!(last - first + 1.0 <= static_cast<double>(kMaxRateCount))) {
    return "gives more than " + std::to_string(kMaxRateCount) + " rates; take a larger step";
  }
  // Uses the economy's own rate grid: its first and last indices must be in order, and its last
  // rate must be below 1.
  if (e.firstRateIndex() > e.lastRateIndex() || !(e.rateAt(e.rateCount() - 1) < 1.0)) {
    return "leaves no rate below 1 on the grid (flat_tax.rate_to rounds to a whole step of 1)";
  }
  // Some whole multiple of the step must lie within the range (to rounding):
  // otherwise the rate tried would be one the range leaves out.
  const double slack = 1e-9;
  // The slack lets values a rounding error off a multiple count as on it. For example, 0.31 to
  // 0.34 at step 0.05 gives ceil(6.2) = 7 and floor(6.8) = 6, so the range holds no multiple and
  // is refused, although nearbyint gave 6 and 7 above.
  if (std::ceil(f.rateFrom / f.rateStep - slack) > std::floor(f.rateTo / f.rateStep + slack)) {
    return "has no whole multiple from flat_tax.rate_from (" + numberText(f.rateFrom) +
           ") to flat_tax.rate_to (" + numberText(f.rateTo) +
           "): the range holds no rate of the grid";
  }
  return std::nullopt;
}

Check minStepCondition(const Economy& e) {
  // Equal steps are allowed, which makes a single step size.
  if (e.refinement.minStep > e.refinement.initialStep) {
    return "must be at most refinement.initial_step (" + numberText(e.refinement.initialStep) + ")";
  }
  return std::nullopt;
}

// The keys, section by section. Each names its place, its kind, what it
// means, the values it allows and where its value lives; a key read only in
// some economies says so.
std::vector<EconomyKey> buildKeys() {
  // The table's order sets the order of keysListing and the runs that economySections finds, so
  // each section's keys stay together. In a choice key, choices must list names in its enum's
  // order, since choice and setChoice cast between the int and the enum and the name helpers below
  // index choices by the enum. A key with no unreadBecause is read in every economy, and one with
  // no checkCondition has only its bounds checked.
  return {
      {.section = "skills",
       .name = "types",
       .kind = Kind::WholeNumber,
       .meaning = "Number of worker types N; type i stands for the probability i/N - 0.5/N",
       .low = kMinTypes,
       .high = kMaxTypes,
       .number = [](const Economy& e) { return static_cast<double>(e.skills.types); },
       .setNumber = [](Economy& e, double v) { e.skills.types = static_cast<int>(v); },
       .unreadBecause = typesUnread},
      {.section = "skills",
       .name = "quantiles",
       .kind = Kind::Choice,
       .meaning = "Where a type's skill sits: by the tabulated Riemann-sum distribution function "
                  "and a secant search (within its tolerance of the band midpoint), or at the "
                  "exact normal quantile of the band midpoint; an economy file that gives "
                  "types, log_mean, log_sd or a tail but neither this nor a grid key gets "
                  "\"exact\"",
       .choices = {"tabulated", "exact"},
       .choice = [](const Economy& e) { return static_cast<int>(e.skills.quantiles); },
       .setChoice = [](Economy& e, int k) { e.skills.quantiles = static_cast<SkillQuantiles>(k); },
       .unreadBecause = distributionUnread},
      {.section = "skills",
       .name = "spacing",
       .kind = Kind::Choice,
       .meaning = "How wide the types' bands of probability are: all 1/N, or graded, the top's "
                  "and the bottom's bands on a geometric ladder from a mass of 1e-6 (ratio "
                  "1.25) up to the middle's width, each type's mass its band's, so that a thin "
                  "tail is resolved without millions of types",
       .condition = "graded needs quantiles = \"exact\"",
       .checkCondition = spacingCondition,
       .choices = {"uniform", "graded"},
       .choice = [](const Economy& e) { return static_cast<int>(e.skills.spacing); },
       .setChoice = [](Economy& e, int k) { e.skills.spacing = static_cast<SkillSpacing>(k); },
       .unreadBecause = distributionUnread},
      {.section = "skills",
       .name = "log_mean",
       .kind = Kind::Number,
       .meaning = "Mean of log-skill: skills are log-normal with median exp(log_mean) "
                  "(in the economy's units of money, such as annual dollars)",
       .low = -10.0,
       .high = 23.0,
       .number = [](const Economy& e) { return e.skills.logMean; },
       .setNumber = [](Economy& e, double v) { e.skills.logMean = v; },
       .unreadBecause = distributionUnread},
      {.section = "skills",
       .name = "log_sd",
       .kind = Kind::Number,
       .meaning = "Standard deviation of log-skill",
       .low = 0.0,
       .high = 5.0,
       .lowIncluded = false,
       .condition = "the skills it spreads within 1e-06 to 1e+06",
       .checkCondition = logSdCondition,
       .number = [](const Economy& e) { return e.skills.logSd; },
       .setNumber = [](Economy& e, double v) { e.skills.logSd = v; },
       .unreadBecause = distributionUnread},
      {.section = "skills",
       .name = "grid_start",
       .kind = Kind::Number,
       .meaning = "Start of the grid of the distribution function's left Riemann sum",
       .low = -kUnbounded,
       .high = kUnbounded,
       .lowIncluded = false,
       .highIncluded = false,
       .condition = "below skills.log_mean, leaving at most 0.1 % of the probability below it",
       .checkCondition = gridStartCondition,
       .number = [](const Economy& e) { return e.skills.gridStart; },
       .setNumber = [](Economy& e, double v) { e.skills.gridStart = v; },
       .unreadBecause = gridUnread},
      {.section = "skills",
       .name = "grid_step",
       .kind = Kind::Number,
       .meaning = "Step of the distribution function's grid",
       .low = 0.0,
       .high = 0.1,
       .lowIncluded = false,
       .condition = "at most 1000000 steps from skills.grid_start to skills.log_mean",
       .checkCondition = gridStepCondition,
       .number = [](const Economy& e) { return e.skills.gridStep; },
       .setNumber = [](Economy& e, double v) { e.skills.gridStep = v; },
       .unreadBecause = gridUnread},
      {.section = "skills",
       .name = "pareto_tail_index",
       .kind = Kind::Number,
       .meaning = "Index a of a Pareto upper tail: above skills.pareto_from the skill at "
                  "probability p is n(p0) ((1 - p0)/(1 - p))^(1/a); 0 for no tail",
       .low = 0.0,
       .high = kMaxParetoTailIndex,
       .condition = "above 1, or 0 for no tail; together with skills.pareto_from",
       .checkCondition = paretoIndexCondition,
       .number = [](const Economy& e) { return e.skills.paretoTailIndex; },
       .setNumber = [](Economy& e, double v) { e.skills.paretoTailIndex = v; },
       .unreadBecause = paretoUnread},
      {.section = "skills",
       .name = "pareto_from",
       .kind = Kind::Number,
       .meaning = "Probability p0 where the Pareto tail takes over from the log-normal; 0 for "
                  "no tail",
       .low = 0.0,
       .high = 1.0,
       .highIncluded = false,
       .condition = "from 0.5, or 0 for no tail",
       .checkCondition = paretoFromCondition,
       .number = [](const Economy& e) { return e.skills.paretoFrom; },
       .setNumber = [](Economy& e, double v) { e.skills.paretoFrom = v; },
       .unreadBecause = paretoUnread},
      {.section = "skills",
       .name = "join_width",
       .kind = Kind::Number,
       .meaning = "Width in log skill of the window, centred where a Pareto tail joins the body "
                  "(skills.pareto_from, skills.tail_from), over which the density passes "
                  "smoothly from the body's to the tail's; 0 splices them sharply, and the "
                  "density then jumps",
       .low = 0.0,
       .high = kMaxJoinWidth,
       .number = [](const Economy& e) { return e.skills.joinWidth; },
       .setNumber = [](Economy& e, double v) { e.skills.joinWidth = v; },
       .unreadBecause = joinWidthUnread},
      {.section = "skills",
       .name = "levels",
       .kind = Kind::NumberList,
       .meaning = "Every type's skill, given directly in place of the distribution keys; N is "
                  "their number",
       .low = kMinSkill,
       .high = kMaxMoneyAmount,
       .condition = std::to_string(kMinTypes) + " to " + std::to_string(kMaxTypes) +
                    " entries, strictly increasing",
       .checkCondition = levelsCondition,
       .list = [](const Economy& e) -> const std::vector<double>& { return e.skills.levels; },
       .setList = [](Economy& e, const std::vector<double>& v) { e.skills.levels = v; },
       .unreadBecause = levelsUnread},
      {.section = "skills",
       .name = "weights",
       .kind = Kind::NumberList,
       .meaning = "Relative population mass of each level's type (scaled to sum to N); none "
                  "gives every type the same",
       .low = 0.0,
       .high = kMaxWeight,
       .lowIncluded = false,
       .condition = "one per level, or none for equal masses",
       .checkCondition = skillWeightsCondition,
       .list = [](const Economy& e) -> const std::vector<double>& { return e.skills.weights; },
       .setList = [](Economy& e, const std::vector<double>& v) { e.skills.weights = v; },
       .unreadBecause = skillWeightsUnread},
      {.section = "skills",
       .name = "file",
       .kind = Kind::Text,
       .meaning = "A CSV of skills (column skill) and optional weights (column weight), "
                  "relative to the economy file, in place of the distribution keys",
       .condition = "at most 1000000 rows",
       .checkCondition = fileCondition,
       .text = [](const Economy& e) -> const std::string& { return e.skills.file; },
       .setText = [](Economy& e, const std::string& v) { e.skills.file = v; },
       .unreadBecause = fileUnread},
      {.section = "skills",
       .name = "income_file",
       .kind = Kind::Text,
       .meaning = "A CSV of observed incomes (column income, 0 for those not working) and "
                  "optional weights (column weight), relative to the economy file; each "
                  "earner's skill is the one whose choice under skills.calibrate_under is its "
                  "income",
       .condition = "at most 1000000 rows; with skills.calibrate_under",
       .checkCondition = incomeFileCondition,
       .text = [](const Economy& e) -> const std::string& { return e.skills.incomeFile; },
       .setText = [](Economy& e, const std::string& v) { e.skills.incomeFile = v; },
       .unreadBecause = incomeFileUnread},
      {.section = "skills",
       .name = "calibrate_under",
       .kind = Kind::Text,
       .meaning = "The schedule file the incomes of skills.income_file were earned under, "
                  "relative to the economy file",
       .text = [](const Economy& e) -> const std::string& { return e.skills.calibrateUnder; },
       .setText = [](Economy& e, const std::string& v) { e.skills.calibrateUnder = v; },
       .unreadBecause = calibrationUnread},
      {.section = "skills",
       .name = "kink_window",
       .kind = Kind::Number,
       .meaning = "Share of a kink's income within which an observed income counts as bunched "
                  "at the kink; its earners are spread evenly in log skill over the skills "
                  "that bunch there",
       .low = 0.0,
       .high = 0.5,
       .lowIncluded = false,
       .highIncluded = false,
       .number = [](const Economy& e) { return e.skills.kinkWindow; },
       .setNumber = [](Economy& e, double v) { e.skills.kinkWindow = v; },
       .unreadBecause = calibrationUnread},
      {.section = "skills",
       .name = "unchosen",
       .kind = Kind::Choice,
       .meaning = "What to do with an income no skill chooses under skills.calibrate_under "
                  "(where a marginal rate falls, or inside a stretch taxed at 1 or more): "
                  "stop the run, leave the row out, or calibrate it at the nearest income some "
                  "skill chooses; the rows left out or moved are listed in unchosen-incomes.csv "
                  "beside the outputs",
       .choices = {"refuse", "drop", "nearest"},
       .choice = [](const Economy& e) { return static_cast<int>(e.skills.unchosen); },
       .setChoice = [](Economy& e, int k) { e.skills.unchosen = static_cast<UnchosenIncomes>(k); },
       .unreadBecause = calibrationUnread},
      {.section = "skills",
       .name = "smoothing",
       .kind = Kind::Choice,
       .meaning = "How a sample's skills become a distribution: as they are, or a Gaussian "
                  "kernel density of log skill whose types are its exact band-midpoint "
                  "quantiles",
       .condition = "kernel needs skills.types",
       .checkCondition = sampleShapeCondition,
       .choices = {"none", "kernel"},
       .choice = [](const Economy& e) { return static_cast<int>(e.skills.smoothing); },
       .setChoice = [](Economy& e, int k) { e.skills.smoothing = static_cast<SkillSmoothing>(k); },
       .unreadBecause = sampleShapeUnread},
      {.section = "skills",
       .name = "bandwidth",
       .kind = Kind::Number,
       .meaning = "The kernel's bandwidth in log skill; 0 for Silverman's rule, "
                  "0.9 min(sd, IQR/1.349) n^(-1/5) with the sample's effective size n",
       .low = 0.0,
       .high = 10.0,
       .number = [](const Economy& e) { return e.skills.bandwidth; },
       .setNumber = [](Economy& e, double v) { e.skills.bandwidth = v; },
       .unreadBecause = bandwidthUnread},
      {.section = "skills",
       .name = "tail_from",
       .kind = Kind::Number,
       .meaning = "Probability p0 above which a sample's skills follow a Pareto tail, its index "
                  "fitted by Hill's estimator to the sample above its p0 quantile; 0 for none",
       .low = 0.0,
       .high = 1.0,
       .highIncluded = false,
       .condition = "needs skills.types",
       .checkCondition = sampleShapeCondition,
       .number = [](const Economy& e) { return e.skills.tailFrom; },
       .setNumber = [](Economy& e, double v) { e.skills.tailFrom = v; },
       .unreadBecause = sampleShapeUnread},
      {.section = "preferences",
       .name = "form",
       .kind = Kind::Choice,
       .meaning = "The utility: ln c + leisure_weight ln(1 - l); U(c) - v(l); or U(c - v(l)), "
                  "hours with no income effect; U(c) = (c^(1-gamma) - 1)/(1-gamma), "
                  "v(l) = labour_weight l^(1+1/e)/(1+1/e)",
       .choices = {"log-leisure", "isoelastic", "no-income-effect"},
       .choice = [](const Economy& e) { return static_cast<int>(e.preferences.form); },
       .setChoice = [](Economy& e, int k) { e.preferences.form = static_cast<PreferenceForm>(k); }},
      {.section = "preferences",
       .name = "target_elasticity",
       .kind = Kind::Number,
       .meaning = "The elasticity of taxable income with respect to the net-of-tax rate, at "
                  "preferences.target_at under the schedule in force (else the best flat tax), "
                  "that the form's own "
                  "parameter is set to meet (leisure_weight of log-leisure, "
                  "consumption_curvature of isoelastic); 0 for none",
       .low = 0.0,
       .high = 10.0,
       .condition = "needs a form with income effects",
       .checkCondition = targetElasticityCondition,
       .number = [](const Economy& e) { return e.preferences.targetElasticity; },
       .setNumber = [](Economy& e, double v) { e.preferences.targetElasticity = v; }},
      {.section = "preferences",
       .name = "target_at",
       .kind = Kind::Text,
       .meaning = "Where preferences.target_elasticity is met: a skill percentile (p50) or an "
                  "income in the economy's units (45000)",
       .condition = "pXX with XX strictly between 0 and 100, or a positive income",
       .checkCondition = targetAtCondition,
       .text = [](const Economy& e) -> const std::string& { return e.preferences.targetAt; },
       .setText = [](Economy& e, const std::string& v) { e.preferences.targetAt = v; },
       .unreadBecause = targetAtUnread},
      {.section = "preferences",
       .name = "leisure_weight",
       .kind = Kind::Number,
       .meaning = "Weight beta of leisure in u = ln c + beta ln(1 - l)",
       .low = 0.0,
       .high = 100.0,
       .lowIncluded = false,
       .number = [](const Economy& e) { return e.preferences.leisureWeight; },
       .setNumber = [](Economy& e, double v) { e.preferences.leisureWeight = v; },
       .unreadBecause = logLeisureOnly},
      {.section = "preferences",
       .name = "consumption_curvature",
       .kind = Kind::Number,
       .meaning = "Relative risk aversion gamma of U(c); 0 is quasi-linear, 1 is ln c",
       .low = 0.0,
       .high = 10.0,
       .number = [](const Economy& e) { return e.preferences.consumptionCurvature; },
       .setNumber = [](Economy& e, double v) { e.preferences.consumptionCurvature = v; },
       .unreadBecause = powerFormsOnly},
      {.section = "preferences",
       .name = "labour_elasticity",
       .kind = Kind::Number,
       .meaning = "Elasticity e of hours (with the marginal utility of consumption held fixed)",
       .low = 0.05,
       .high = 10.0,
       .number = [](const Economy& e) { return e.preferences.labourElasticity; },
       .setNumber = [](Economy& e, double v) { e.preferences.labourElasticity = v; },
       .unreadBecause = powerFormsOnly},
      {.section = "preferences",
       .name = "labour_weight",
       .kind = Kind::Number,
       .meaning = "Weight of the disutility of work l^(1+1/e)/(1+1/e)",
       .low = 0.0,
       .high = 1e6,
       .lowIncluded = false,
       .number = [](const Economy& e) { return e.preferences.labourWeight; },
       .setNumber = [](Economy& e, double v) { e.preferences.labourWeight = v; },
       .unreadBecause = powerFormsOnly},
      {.section = "preferences",
       .name = "max_hours",
       .kind = Kind::Number,
       .meaning = "Most hours a feasible bundle may take (a share of the day for log-leisure)",
       .low = 0.0,
       .high = 100.0,
       .lowIncluded = false,
       .condition = "below 1 with form = \"log-leisure\"",
       .checkCondition = maxHoursCondition,
       .number = [](const Economy& e) { return e.preferences.maxHours; },
       .setNumber = [](Economy& e, double v) { e.preferences.maxHours = v; }},
      {.section = "preferences",
       .name = "min_consumption",
       .kind = Kind::Number,
       .meaning = "Least consumption a feasible bundle may give",
       .low = 0.0,
       .high = kMaxMoneyAmount,
       .lowIncluded = false,
       .number = [](const Economy& e) { return e.preferences.minConsumption; },
       .setNumber = [](Economy& e, double v) { e.preferences.minConsumption = v; }},
      {.section = "welfare",
       .name = "criterion",
       .kind = Kind::Choice,
       .meaning = "What the government maximises over types of mass m: the sum of m u, the "
                  "sum of m (-exp(-aversion u) / aversion), which counts the worse-off for "
                  "more, the least u of any type, or the sum of m lambda u with the weights "
                  "lambda of welfare.weights",
       .choices = {"utilitarian", "inequality-averse", "maximin", "weighted"},
       .choice = [](const Economy& e) { return static_cast<int>(e.welfare.criterion); },
       .setChoice = [](Economy& e,
                       int k) { e.welfare.criterion = static_cast<WelfareCriterion>(k); }},
      {.section = "welfare",
       .name = "aversion",
       .kind = Kind::Number,
       .meaning = "Inequality aversion of the inequality-averse criterion",
       .low = 0.0,
       .high = kMaxAversion,
       .lowIncluded = false,
       .number = [](const Economy& e) { return e.welfare.aversion; },
       .setNumber = [](Economy& e, double v) { e.welfare.aversion = v; },
       .unreadBecause = aversionUnread},
      {.section = "welfare",
       .name = "weights",
       .kind = Kind::NumberList,
       .meaning = "Social weight lambda of each type, lowest skill first, for the weighted "
                  "criterion; relative (scaled to a population mean of 1)",
       .low = 0.0,
       .high = kMaxWeight,
       .condition = "one per type, not all zero",
       .checkCondition = socialWeightsCondition,
       .list = [](const Economy& e) -> const std::vector<double>& { return e.welfare.weights; },
       .setList = [](Economy& e, const std::vector<double>& v) { e.welfare.weights = v; },
       .unreadBecause = socialWeightsUnread},
      {.section = "welfare",
       .name = "weights_rule",
       .kind = Kind::Choice,
       .meaning = "Where the weighted criterion's weights come from: the list welfare.weights, "
                  "a power of skill (lambda = n^weights_power) or the population rank (lambda "
                  "falling linearly from 2 at the bottom to 0 at the top); a rule holds for any "
                  "number of types",
       .choices = {"list", "skill-power", "rank"},
       .choice = [](const Economy& e) { return static_cast<int>(e.welfare.weightsRule); },
       .setChoice = [](Economy& e, int k) { e.welfare.weightsRule = static_cast<WeightsRule>(k); },
       .unreadBecause = weightsRuleUnread},
      {.section = "welfare",
       .name = "weights_power",
       .kind = Kind::Number,
       .meaning = "Power p of the skill-power rule: lambda_i = n_i^p, scaled to a population "
                  "mean of 1 (negative: the less skilled count for more)",
       .low = -10.0,
       .high = 10.0,
       .number = [](const Economy& e) { return e.welfare.weightsPower; },
       .setNumber = [](Economy& e, double v) { e.welfare.weightsPower = v; },
       .unreadBecause = weightsPowerUnread},
      {.section = "government",
       .name = "revenue_per_type",
       .kind = Kind::Number,
       .meaning = "Net revenue the state needs per type: every schedule raises N times this",
       .low = 0.0,
       .high = kMaxMoneyAmount,
       .number = [](const Economy& e) { return e.government.revenuePerType; },
       .setNumber = [](Economy& e, double v) { e.government.revenuePerType = v; }},
      {.section = "government",
       .name = "revenue_from",
       .kind = Kind::Name,
       .meaning = "A schedule in force whose revenue, as given, is the requirement in place of "
                  "revenue_per_type: the optimum at the revenue raised today (none by default)",
       .condition = "none, or a schedule's name",
       .checkCondition = revenueFromCondition,
       .text = [](const Economy& e) -> const std::string& { return e.government.revenueFrom; },
       .setText = [](Economy& e, const std::string& v) { e.government.revenueFrom = v; }},
      {.section = "flat_tax",
       .name = "rate_from",
       .kind = Kind::Number,
       .meaning = "Lowest flat rate tried for the benchmark",
       .low = 0.0,
       .high = 1.0,
       .highIncluded = false,
       .number = [](const Economy& e) { return e.flatTax.rateFrom; },
       .setNumber = [](Economy& e, double v) { e.flatTax.rateFrom = v; }},
      {.section = "flat_tax",
       .name = "rate_to",
       .kind = Kind::Number,
       .meaning = "Highest flat rate tried for the benchmark",
       .low = 0.0,
       .high = 1.0,
       .highIncluded = false,
       .condition = "not below flat_tax.rate_from",
       .checkCondition = rateToCondition,
       .number = [](const Economy& e) { return e.flatTax.rateTo; },
       .setNumber = [](Economy& e, double v) { e.flatTax.rateTo = v; }},
      {.section = "flat_tax",
       .name = "rate_step",
       .kind = Kind::Number,
       .meaning = "Step between the flat rates tried (each a whole multiple of it)",
       .low = 0.0,
       .high = 1.0,
       .lowIncluded = false,
       .condition = "at most 10000 rates, the last below 1",
       .checkCondition = rateStepCondition,
       .number = [](const Economy& e) { return e.flatTax.rateStep; },
       .setNumber = [](Economy& e, double v) { e.flatTax.rateStep = v; }},
      {.section = "refinement",
       .name = "initial_step",
       .kind = Kind::Number,
       .meaning = "First step of the refinement's moves",
       .low = 0.0,
       .high = 1.0,
       .lowIncluded = false,
       .number = [](const Economy& e) { return e.refinement.initialStep; },
       .setNumber = [](Economy& e, double v) { e.refinement.initialStep = v; }},
      {.section = "refinement",
       .name = "min_step",
       .kind = Kind::Number,
       .meaning = "The refinement ends once its step, halved after a pass that moves nothing, "
                  "falls below this",
       .low = 0.0,
       .high = 1.0,
       .lowIncluded = false,
       .condition = "at most refinement.initial_step",
       .checkCondition = minStepCondition,
       .number = [](const Economy& e) { return e.refinement.minStep; },
       .setNumber = [](Economy& e, double v) { e.refinement.minStep = v; }},
      {.section = "refinement",
       .name = "balance_limit",
       .kind = Kind::WholeNumber,
       .meaning = "How far, in steps, the running revenue change of types 1..i may stray from "
                  "zero in one pass",
       .low = 1,
       .high = kMaxBalanceLimit,
       .number = [](const Economy& e) { return static_cast<double>(e.refinement.balanceLimit); },
       .setNumber = [](Economy& e, double v) { e.refinement.balanceLimit = static_cast<int>(v); }},
      {.section = "refinement",
       .name = "max_passes",
       .kind = Kind::WholeNumber,
       .meaning = "Most passes the refinement runs",
       .low = 1,
       .high = kMaxPassesLimit,
       .number = [](const Economy& e) { return static_cast<double>(e.refinement.maxPasses); },
       .setNumber = [](Economy& e, double v) { e.refinement.maxPasses = static_cast<int>(v); }},
      {.section = "schedule",
       .name = "form",
       .kind = Kind::Choice,
       .meaning = "The schedule in force to evaluate beside the optimum: none, tax brackets, "
                  "taxes at given incomes, a power schedule or a menu of bundles",
       .choices = {"none", "brackets", "points", "power", "menu"},
       .choice = [](const Economy& e) { return static_cast<int>(e.schedule.form); },
       .setChoice = [](Economy& e, int k) { e.schedule.form = static_cast<ScheduleForm>(k); }},
      {.section = "schedule",
       .name = "name",
       .kind = Kind::Name,
       .meaning = "The schedule's name in tables, columns and charts (default: its file's name)",
       .condition = "1 to 40 letters, digits, - or _",
       .checkCondition = scheduleNameCondition,
       .text = [](const Economy& e) -> const std::string& { return e.schedule.name; },
       .setText = [](Economy& e, const std::string& v) { e.schedule.name = v; },
       .unreadBecause = anyScheduleKey},
      {.section = "schedule",
       .name = "thresholds",
       .kind = Kind::NumberList,
       .meaning = "Incomes where each bracket starts, the first 0",
       .low = 0.0,
       .high = kMaxScheduleAmount,
       .condition = "rising strictly from 0",
       .checkCondition = thresholdsCondition,
       .list = [](const Economy& e) -> const std::vector<double>& { return e.schedule.thresholds; },
       .setList = [](Economy& e, const std::vector<double>& v) { e.schedule.thresholds = v; },
       .unreadBecause = bracketsKey},
      {.section = "schedule",
       .name = "rates",
       .kind = Kind::NumberList,
       .meaning = "The marginal rate above each threshold (negative in a phase-in, 1 or more "
                  "at a benefit cliff)",
       .low = -100.0,
       .high = 100.0,
       .condition = "one per threshold",
       .checkCondition = ratesCondition,
       .list = [](const Economy& e) -> const std::vector<double>& { return e.schedule.rates; },
       .setList = [](Economy& e, const std::vector<double>& v) { e.schedule.rates = v; },
       .unreadBecause = bracketsKey},
      {.section = "schedule",
       .name = "grant",
       .kind = Kind::Number,
       .meaning = "The transfer at zero income, -T(0)",
       .low = -kMaxScheduleAmount,
       .high = kMaxScheduleAmount,
       .number = [](const Economy& e) { return e.schedule.grant; },
       .setNumber = [](Economy& e, double v) { e.schedule.grant = v; },
       .unreadBecause = grantKey},
      {.section = "schedule",
       .name = "incomes",
       .kind = Kind::NumberList,
       .meaning = "Incomes of the points (rising from 0) or of the menu's bundles",
       .low = 0.0,
       .high = kMaxScheduleAmount,
       .condition = "for points at least two, rising strictly from 0",
       .checkCondition = incomesCondition,
       .list = [](const Economy& e) -> const std::vector<double>& { return e.schedule.incomes; },
       .setList = [](Economy& e, const std::vector<double>& v) { e.schedule.incomes = v; },
       .unreadBecause = incomesKey},
      {.section = "schedule",
       .name = "taxes",
       .kind = Kind::NumberList,
       .meaning = "The tax T at each of the points' incomes (negative for a transfer)",
       .low = -kMaxScheduleAmount,
       .high = kMaxScheduleAmount,
       .condition = "one per income",
       .checkCondition = taxesCondition,
       .list = [](const Economy& e) -> const std::vector<double>& { return e.schedule.taxes; },
       .setList = [](Economy& e, const std::vector<double>& v) { e.schedule.taxes = v; },
       .unreadBecause = taxesKey},
      {.section = "schedule",
       .name = "consumptions",
       .kind = Kind::NumberList,
       .meaning = "The consumption of each of the menu's bundles",
       .low = 0.0,
       .high = kMaxScheduleAmount,
       .lowIncluded = false,
       .condition = "one per income",
       .checkCondition = consumptionsCondition,
       .list = [](const Economy& e) -> const std::vector<double>& {
         // The explicit reference return type makes the getter hand back the economy's own vector.
         // A lambda left to deduce its return type would return a copy.
         return e.schedule.consumptions;
       },
       .setList = [](Economy& e, const std::vector<double>& v) { e.schedule.consumptions = v; },
       .unreadBecause = consumptionsKey},
      {.section = "schedule",
       .name = "level",
       .kind = Kind::Number,
       .meaning = "Scale of the power schedule: consumption is level z^(1 - progressivity) + grant",
       .low = 0.0,
       .high = kMaxScheduleAmount,
       .lowIncluded = false,
       .number = [](const Economy& e) { return e.schedule.level; },
       .setNumber = [](Economy& e, double v) { e.schedule.level = v; },
       .unreadBecause = powerKey},
      {.section = "schedule",
       .name = "progressivity",
       .kind = Kind::Number,
       .meaning = "Rate of progressivity of the power schedule: 0 is proportional, higher is "
                  "more progressive",
       .low = -1.0,
       .high = 1.0,
       .highIncluded = false,
       .number = [](const Economy& e) { return e.schedule.progressivity; },
       .setNumber = [](Economy& e, double v) { e.schedule.progressivity = v; },
       .unreadBecause = powerKey},
      {.section = "schedule",
       .name = "file",
       .kind = Kind::Text,
       .meaning = "A CSV of the points (columns income, tax) or of the menu (income, "
                  "consumption), relative to the schedule's file, in place of the lists",
       .condition = "at most 1000000 rows",
       .checkCondition = scheduleFileCondition,
       .text = [](const Economy& e) -> const std::string& { return e.schedule.file; },
       .setText = [](Economy& e, const std::string& v) { e.schedule.file = v; },
       .unreadBecause = scheduleFileKey},
      {.section = "schedule",
       .name = "balance",
       .kind = Kind::Choice,
       .meaning = "Evaluate the schedule as given, or adjust its grant (every tax by the same "
                  "amount) until it raises the economy's requirement",
       .choices = {"as-given", "grant"},
       .choice = [](const Economy& e) { return static_cast<int>(e.schedule.balance); },
       .setChoice = [](Economy& e, int k) { e.schedule.balance = static_cast<ScheduleBalance>(k); },
       .unreadBecause = balanceKey},
      {.section = "participation",
       .name = "costs",
       .kind = Kind::Choice,
       .meaning = "Whether to work at all: none keeps every worker at work; logistic gives each "
                  "worker a utility cost of working, logistic with location cost_mean and "
                  "scale cost_scale, so that the share of a type working is "
                  "1/(1 + exp(-(u - u0 - cost_mean)/cost_scale)), u0 the utility of the "
                  "transfer to those who do not work",
       .condition = "logistic needs a utilitarian or weighted criterion",
       .checkCondition = participationCondition,
       .choices = {"none", "logistic"},
       .choice = [](const Economy& e) { return static_cast<int>(e.participation.costs); },
       .setChoice = [](Economy& e,
                       int k) { e.participation.costs = static_cast<ParticipationCosts>(k); }},
      {.section = "participation",
       .name = "cost_mean",
       .kind = Kind::Number,
       .meaning = "Location mu of the cost of working, in units of utility: the gain from "
                  "working at which half of a type works",
       .low = -1000.0,
       .high = 1000.0,
       .number = [](const Economy& e) { return e.participation.costMean; },
       .setNumber = [](Economy& e, double v) { e.participation.costMean = v; },
       .unreadBecause = participationUnread},
      {.section = "participation",
       .name = "target_employment",
       .kind = Kind::Number,
       .meaning = "The share of the population working under the schedule in force (the "
                  "economy's [schedule], else skills.calibrate_under) that participation.cost_mean "
                  "is set to meet; 0 for none, cost_mean as given",
       .low = 0.0,
       .high = 1.0,
       .condition = "needs a schedule in force ([schedule] or skills.calibrate_under)",
       .checkCondition = targetEmploymentCondition,
       .number = [](const Economy& e) { return e.participation.targetEmployment; },
       .setNumber = [](Economy& e, double v) { e.participation.targetEmployment = v; },
       .unreadBecause = participationUnread},
      {.section = "participation",
       .name = "cost_scale",
       .kind = Kind::Number,
       .meaning = "Scale s of the cost of working, in units of utility: the smaller, the more "
                  "alike the costs and the stronger the response of participation",
       .low = 1e-3,
       .high = 1000.0,
       .number = [](const Economy& e) { return e.participation.costScale; },
       .setNumber = [](Economy& e, double v) { e.participation.costScale = v; },
       .unreadBecause = participationUnread},
      {.section = "participation",
       .name = "min_hours",
       .kind = Kind::Number,
       .meaning = "Least hours of anyone who works; not working is income 0 and the transfer",
       .low = 0.0,
       .high = 100.0,
       .lowIncluded = false,
       .condition = "below preferences.max_hours",
       .checkCondition = minHoursCondition,
       .number = [](const Economy& e) { return e.participation.minHours; },
       .setNumber = [](Economy& e, double v) { e.participation.minHours = v; },
       .unreadBecause = participationUnread},
      {.section = "reform",
       .name = "max_loss",
       .kind = Kind::Number,
       .meaning = "Of the best schedules of a simple form (--best): the largest share of its "
                  "consumption any type may lose against the schedule in force the form "
                  "reforms (0 harms nobody; 1, the default, sets no limit)",
       .low = 0.0,
       .high = 1.0,
       .number = [](const Economy& e) { return e.reform.maxLoss; },
       .setNumber = [](Economy& e, double v) { e.reform.maxLoss = v; }},
      {.section = "reform",
       .name = "rate_cap",
       .kind = Kind::Number,
       .meaning = "Of the best schedules of a simple form (--best): the highest marginal rate "
                  "of any bracket",
       .low = 0.0,
       .high = 1.0,
       .lowIncluded = false,
       .number = [](const Economy& e) { return e.reform.rateCap; },
       .setNumber = [](Economy& e, double v) { e.reform.rateCap = v; }},
      {.section = "reform",
       .name = "rate_floor",
       .kind = Kind::Number,
       .meaning = "Of the best schedules of a simple form (--best): the lowest marginal rate "
                  "of any bracket (negative for a phase-in)",
       .low = -1.0,
       .high = 1.0,
       .highIncluded = false,
       .condition = "below reform.rate_cap",
       .checkCondition = rateFloorCondition,
       .number = [](const Economy& e) { return e.reform.rateFloor; },
       .setNumber = [](Economy& e, double v) { e.reform.rateFloor = v; }},
      {.section = "reform",
       .name = "min_threshold_gap",
       .kind = Kind::Number,
       .meaning = "Of the best schedules of a simple form (--best): the least distance of a "
                  "bracket's threshold from the one below it (the first from 0)",
       .low = 0.0,
       .high = kMaxScheduleAmount,
       .number = [](const Economy& e) { return e.reform.minThresholdGap; },
       .setNumber = [](Economy& e, double v) { e.reform.minThresholdGap = v; }},
  };
}

}  // namespace

// The key is looked up once, on the first call, and kept in a function-local static. The pointer
// is not tested, so the table must contain preferences.form, and the enum value indexes its
// choices directly.
const char* formName(PreferenceForm form) {
  static const EconomyKey* const key = findEconomyKey("preferences.form");
  return key->choices[static_cast<std::size_t>(form)];
}

// Same pattern as formName, over welfare.criterion's choices.
const char* criterionName(WelfareCriterion criterion) {
  static const EconomyKey* const key = findEconomyKey("welfare.criterion");
  return key->choices[static_cast<std::size_t>(criterion)];
}

// Same pattern, over skills.unchosen's choices: refuse, drop, nearest.
const char* unchosenName(UnchosenIncomes unchosen) {
  static const EconomyKey* const key = findEconomyKey("skills.unchosen");
  return key->choices[static_cast<std::size_t>(unchosen)];
}

// Same pattern, over schedule.form's choices, whose first entry is "none".
const char* scheduleFormName(ScheduleForm form) {
  static const EconomyKey* const key = findEconomyKey("schedule.form");
  return key->choices[static_cast<std::size_t>(form)];
}

std::string numberText(double value) {
  char buffer[64];
  // %.10g prints ten significant digits, drops trailing zeros and switches to an exponent for very
  // small or large values. For example, 0.1 gives "0.1", 1000000 gives "1000000" and 0.000001
  // gives "1e-06". The 64-byte buffer is ample for that format.
  std::snprintf(buffer, sizeof buffer, "%.10g", value);
  return buffer;
}

bool EconomyKey::withinBounds(double value) const {
  // Non-finite values are refused before the bounds, so a key with infinite bounds such as
  // grid_start still rejects infinities and NaN.
  if (!std::isfinite(value)) {
    return false;
  }
  // Each end is open or closed by its own flag. For log_sd, with low 0 excluded, 0 fails and any
  // positive value up to 5 passes.
  const bool aboveLow = lowIncluded ? value >= low : value > low;
  const bool belowHigh = highIncluded ? value <= high : value < high;
  return aboveLow && belowHigh;
}

std::string EconomyKey::boundsMessage() const {
  const std::string lo = numberText(low);
  const std::string hi = numberText(high);
  // Whole-number keys ignore the inclusion flags in the message and always state a closed range.
  if (kind == Kind::WholeNumber) {
    return "must be a whole number from " + lo + " to " + hi;
  }
  const std::string what = kind == Kind::NumberList ? "every entry must be" : "must be";
  // Both ends infinite is the grid_start case, where only finiteness is asked.
  if (std::isinf(low) && std::isinf(high)) {
    return what + " a finite number";
  }
  if (lowIncluded && highIncluded) {
    return what + " a number from " + lo + " to " + hi;
  }
  // For log_sd this reads "must be above 0 and at most 5". For pareto_from, the closed-low branch
  // below gives "must be a number from 0 up to (not including) 1".
  if (!lowIncluded && highIncluded) {
    return what + " above " + lo + " and at most " + hi;
  }
  if (lowIncluded) {
    return what + " a number from " + lo + " up to (not including) " + hi;
  }
  // Both ends open, as for kink_window: "must lie strictly between 0 and 0.5", or for a list
  // "every entry must be strictly between".
  return (kind == Kind::NumberList ? what + " strictly" : std::string("must lie strictly")) +
         " between " + lo + " and " + hi;
}

std::string EconomyKey::rangeText() const {
  std::string range;
  const std::string lo = numberText(low);
  const std::string hi = numberText(high);
  switch (kind) {
    case Kind::WholeNumber:
      range = "a whole number from " + lo + " to " + hi;
      break;
    case Kind::Number:
    case Kind::NumberList: {
      const std::string what = kind == Kind::Number ? "a number" : "numbers";
      if (std::isinf(low) && std::isinf(high)) {
        range = what;
      } else {
        // For log_sd the low end is open and the high end closed, which gives "a number above 0,
        // at most 5". A closed range gives "from 0 to 1", and an open high end gives ", below".
        range = what + (lowIncluded ? " from " : " above ") + lo +
                (highIncluded ? (lowIncluded ? " to " : ", at most ") : ", below ") + hi;
      }
      break;
    }
    case Kind::Text:
      range = "a path";
      break;
    case Kind::Name:
      range = "a name";
      break;
    case Kind::Choice:
      // Choices are quoted and joined with " or ", for example "\"none\" or \"logistic\"".
      for (const char* choiceName : choices) {
        range += (range.empty() ? "" : " or ") + std::string("\"") + choiceName + "\"";
      }
      break;
  }
  // The key's condition text follows the range after a semicolon, so the listing shows both the
  // bounds and the cross-key rule.
  if (!condition.empty()) {
    range += "; " + condition;
  }
  return range;
}

std::string EconomyKey::valueText(const Economy& economy) const {
  switch (kind) {
    case Kind::WholeNumber:
      // Whole numbers are stored as int and read as double, and they are printed through a long
      // long cast with no decimal point.
      return std::to_string(static_cast<long long>(number(economy)));
    case Kind::Number:
      return numberText(number(economy));
    case Kind::Choice:
      // The getter's int indexes choices directly, so the stored enum must be one of the listed
      // choices.
      return std::string("\"") + choices[static_cast<std::size_t>(choice(economy))] + "\"";
    case Kind::NumberList: {
      std::string shownList = "[";
      for (double v : list(economy)) {
        // A size above 1 means at least one entry already follows the "[", so the separator goes
        // only between entries.
        if (shownList.size() > 1) {
          shownList.append(", ");
        }
        shownList.append(numberText(v));
      }
      return shownList + "]";
    }
    case Kind::Text:
    case Kind::Name:
      return "\"" + text(economy) + "\"";
  }
  // Reached only if kind holds a value outside the switch's cases.
  return "";
}

std::string EconomyKey::notRead(const Economy& economy) const {
  // A key with no unreadBecause counts as read in every economy.
  return unreadBecause != nullptr ? unreadBecause(economy) : "";
}

const std::vector<EconomyKey>& economyKeys() {
  // Built on the first call and kept for the program's life. Its elements never move, so the
  // pointers that findEconomyKey returns, and the statics in the name helpers, stay valid.
  static const std::vector<EconomyKey> keys = buildKeys();
  return keys;
}

// A linear search over the table, comparing each key's path() with texts such as
// "preferences.form" that the name helpers pass. Returns nullptr when no key matches.
const EconomyKey* findEconomyKey(const std::string& path) {
  for (const EconomyKey& key : economyKeys()) {
    if (key.path() == path) {
      return &key;
    }
  }
  return nullptr;
}

std::vector<std::string> economySections() {
  std::vector<std::string> sections;
  for (const EconomyKey& key : economyKeys()) {
    // A section is added only when it differs from the previous key's, so sections come out in
    // table order: nine here, from skills to reform.
    if (sections.empty() || sections.back() != key.section) {
      sections.emplace_back(key.section);
    }
  }
  return sections;
}

std::string keysListing() {
  // The listing shows the built-in economy's values, not those of any file.
  const Economy defaults = Economy::builtIn();
  std::string text;
  for (const EconomyKey& key : economyKeys()) {
    // An empty list or an empty text shows as "(none)" rather than "[]" or "\"\"". Each line then
    // gives path, value, range with condition, and meaning.
    const bool none = (key.kind == EconomyKey::Kind::NumberList && key.list(defaults).empty()) ||
                      ((key.kind == EconomyKey::Kind::Text || key.kind == EconomyKey::Kind::Name) &&
                       key.text(defaults).empty());
    const std::string value = none ? "(none)" : key.valueText(defaults);
    text += key.path() + " = " + value + "  (" + key.rangeText() + ")  " + key.meaning + "\n";
  }
  return text;
}

}  // namespace optimal_tax
