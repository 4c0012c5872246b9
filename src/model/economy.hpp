// The economy a run computes: every parameter in one record.
//
// Each group of options has the built-in economy's values as defaults, so
// Economy{} (or Economy::builtIn()) is the economy optimal-tax always
// computes, bit for bit. validate() rejects a value outside its range loudly,
// naming the key as an economy file writes it ("skills.log_sd") and what is
// allowed; nothing is computed for an economy that fails it.
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace optimal_tax {

// The schedule in force, evaluated beside the optimum (schedule/): what
// each type does under it, what it raises, the reform that harms nobody and
// the welfare weights that would make it optimal. T(z) is the tax at
// pre-tax income z, negative for a transfer; consumption is z - T(z).
//   brackets  T(z) = -grant + sum_k rate_k (min(z, threshold_{k+1}) - threshold_k)+,
//             thresholds rising from 0, rate_k the marginal rate above threshold_k
//             (negative in a phase-in, 1 or more at a benefit cliff);
//   points    T at the given incomes (rising from 0), linear between them and
//             with the last slope beyond;
//   power     T(z) = z - level z^(1 - progressivity) - grant;
//   menu      a finite list of bundles (income, consumption); each type takes
//             the one it likes best.
// Points and menus come from the lists or from a CSV file (read into
// `fileData` by the report). With balance = "grant" the grant is adjusted
// until the schedule raises the economy's requirement.
enum class ScheduleForm { None, Brackets, Points, Power, Menu };
enum class ScheduleBalance { AsGiven, Grant };

// The columns of a schedule's CSV file: incomes and, beside them, the tax
// (points) or the consumption (menu) at each. Read by the report from
// `file`; not a key.
struct ScheduleData {
  std::vector<double> incomes;
  std::vector<double> values;

  bool operator==(const ScheduleData&) const = default;
};

struct ScheduleOptions {
  ScheduleForm form = ScheduleForm::None;
  std::string name;  // for tables and charts
  std::vector<double> thresholds;
  std::vector<double> rates;
  double grant = 0.0;
  std::vector<double> incomes;
  std::vector<double> taxes;
  std::vector<double> consumptions;
  double level = 1.0;
  double progressivity = 0.0;
  std::string file;       // a CSV of points or of a menu; "" for none
  ScheduleData fileData;  // what `file` holds, as the report read it
  ScheduleBalance balance = ScheduleBalance::AsGiven;

  bool given() const { return form != ScheduleForm::None; }
  bool fromFile() const { return !file.empty(); }
  // The points' or the menu's incomes, and the taxes or consumptions beside
  // them: the file's where one is given, the lists' otherwise.
  const std::vector<double>& pointIncomes() const {
    return fromFile() ? fileData.incomes : incomes;
  }
  const std::vector<double>& pointTaxes() const { return fromFile() ? fileData.values : taxes; }
  const std::vector<double>& menuConsumptions() const {
    return fromFile() ? fileData.values : consumptions;
  }

  bool operator==(const ScheduleOptions&) const = default;
};

// Who the workers are. Type i of N stands for the probability
// p_i = i * (1/N) + (-0.5/N) of a log-normal skill distribution, log-skill
// ~ N(log_mean, log_sd^2): with tabulated quantiles, whose distribution
// function is a left Riemann sum over the grid x_j = j * grid_step from
// grid_start; with exact ones, at the normal quantile of p_i itself, and
// above p0 = pareto_from, when a tail is given, on a Pareto tail of index a
// joined to it at p0:
//   n(p) = n(p0) ((1 - p0) / (1 - p))^(1/a),
// whose top incomes thin out as a power, as measured earnings do. Or every
// type's skill is given in `levels` (positive, strictly increasing), with
// relative population masses in `weights`; or the skills come from a data
// file (`file`, read into `sample`).
//
// Every type has a population mass m_i: the weights scaled to sum to N, or
// 1 for every type when none are given (so an economy of equal masses sums
// exactly as it always has).
// Where a type's skill sits in the distribution: by inverting the tabulated
// Riemann-sum distribution function with a secant search (the built-in
// form, which lands within its tolerance of the band midpoint), or at the
// exact quantile of the band midpoint.
enum class SkillQuantiles { Tabulated, Exact };

// How wide the types' bands of probability are: all 1/N, or graded towards
// both ends (distributions/type_bands.hpp), each type's mass its band's.
enum class SkillSpacing { Uniform, Graded };

// The skills a data file lists: each distinct skill once, rising, with the
// total weight of its rows. Read by the report from `file`; not a key.
struct SkillSample {
  std::vector<double> skills;
  std::vector<double> weights;

  bool operator==(const SkillSample&) const = default;
};

// One row of a sample: a skill and its weight.
struct WeightedSkill {
  double skill;
  double weight;
};

// The sample of rows in any order: each distinct skill once, rising, with
// the weights of its rows added in the order the rows came.
SkillSample mergedSample(std::vector<WeightedSkill> rows);

// Observed incomes with their weights, one entry per row of an income file
// (in the file's order, with its line for messages). Read by the report from
// `income_file`; not a key.
struct IncomeSample {
  std::vector<double> incomes;
  std::vector<double> weights;
  std::vector<long> lines;

  bool operator==(const IncomeSample&) const = default;
};

// What the calibration does with an income that no skill chooses under the
// schedule it was earned under (inside a stretch taxed at a marginal rate
// of 1 or more, past the end of a credit's phase-out or a payroll tax's
// cap, where the rate falls and the choice jumps over it): stop the run
// naming the rows, leave the rows out, or calibrate each at the nearest
// income some skill chooses (a row of zero income where everybody works,
// or of one beyond every choice, has none, and is left out).
enum class UnchosenIncomes { Refuse, Drop, Nearest };

// A row the calibration left out or moved: its line in the income file,
// its income and weight as read, and the income it was calibrated at
// (NaN where it was left out).
struct UnchosenRow {
  long line = 0;
  double income = 0.0;
  double weight = 0.0;
  double movedTo = 0.0;

  bool dropped() const { return std::isnan(movedTo); }
  bool operator==(const UnchosenRow& other) const {
    return line == other.line && income == other.income && weight == other.weight &&
           (movedTo == other.movedTo || (dropped() && other.dropped()));
  }
};

// How the skills of an income sample were read back from its incomes:
// rows read, rows calibrated on the interior of a linear piece, at a kink
// (or a menu's bundle) and not working, with the skill at which work starts
// and the skills the non-workers were placed on. Filled by the calibration;
// not a key.
struct CalibrationCounts {
  long rows = 0;
  long interior = 0;
  long atKinks = 0;
  long notWorking = 0;
  double workStartsAt = 0.0;
  double notWorkingLowest = 0.0;
  double notWorkingHighest = 0.0;
  // Each kink (or menu bundle) some rows were placed at: its income and the
  // share of the sample's weight within kink_window of it.
  std::vector<double> kinkIncomes;
  std::vector<double> kinkShares;
  // The rows no skill chooses that skills.unchosen left out or moved, in
  // file order, and the share of the sample's weight they hold.
  std::vector<UnchosenRow> unchosen;
  double unchosenShare = 0.0;
  // Why the incomes could not be calibrated (validation says so), or "".
  std::string failure;

  bool operator==(const CalibrationCounts&) const = default;
};

// How a sample's skills become a distribution: as they are, or smoothed by
// a Gaussian kernel in log skill.
enum class SkillSmoothing { None, Kernel };

struct SkillOptions {
  // With a file, 0 makes every distinct skill of the file a type carrying
  // its weight; N summarises the file into N equal-mass types.
  int types = 100;
  SkillQuantiles quantiles = SkillQuantiles::Tabulated;
  SkillSpacing spacing = SkillSpacing::Uniform;
  double logMean = 0.0;
  double logSd = 0.39;
  double gridStart = -2.0;
  double gridStep = 0.001;
  double paretoTailIndex = 0.0;  // 0: no tail
  double paretoFrom = 0.0;       // 0: no tail
  // Width in log skill of the window over which the density passes from
  // the body's to a Pareto tail's (pareto_from, tail_from); 0: a sharp join.
  double joinWidth = 0.5;
  std::vector<double> levels;   // empty: skills from the distribution
  std::vector<double> weights;  // beside levels; empty: equal masses
  std::string file;             // a CSV of skills (and weights); "" for none
  // The skills of the sample: as the file lists them, or calibrated from
  // the incomes of `income_file`.
  SkillSample sample;
  // Observed incomes (a CSV of income and weight) and the schedule they were
  // earned under (a schedule file): each earner's skill is read back from
  // its choice (schedule/income_calibration.hpp).
  std::string incomeFile;
  std::string calibrateUnder;
  double kinkWindow = 0.005;  // share of a kink's income counted as the kink's
  UnchosenIncomes unchosen = UnchosenIncomes::Refuse;
  IncomeSample incomeSample;            // what `income_file` holds, as the report read it
  ScheduleOptions calibrationSchedule;  // what `calibrate_under` holds
  CalibrationCounts calibration;        // how the sample was calibrated
  // A sample's distribution: raw or kernel-smoothed (bandwidth 0: Silverman's
  // rule), with a Pareto tail fitted above the tail_from quantile (0: none).
  SkillSmoothing smoothing = SkillSmoothing::None;
  double bandwidth = 0.0;
  double tailFrom = 0.0;

  bool operator==(const SkillOptions&) const = default;
};

// The workers' utility of consumption c and hours l:
//   log-leisure:       u = ln c + leisure_weight ln(1 - l)  (hours a share of the day)
//   isoelastic:        u = U(c) - v(l)
//   no-income-effect:  u = U(c - v(l))
// with U(c) = (c^(1 - gamma) - 1) / (1 - gamma), ln c when gamma = 1, and
// v(l) = labour_weight l^(1 + 1/e) / (1 + 1/e); gamma is the consumption
// curvature and e the elasticity of hours. A bundle is feasible when hours
// lie within 0..max_hours and consumption is at least min_consumption.
enum class PreferenceForm { LogLeisure, Isoelastic, NoIncomeEffect };

// What meeting a target elasticity of taxable income set: the key of the
// form's own parameter (Preferences::elasticityKey), its value, the
// elasticity reached and the schedule in force it was reached under.
struct ElasticityCalibration {
  bool met = false;
  std::string key;
  double value = 0.0;
  double reached = 0.0;
  std::string schedule;

  bool operator==(const ElasticityCalibration&) const = default;
};

struct PreferenceOptions {
  double leisureWeight = 1.0;
  double maxHours = 0.99;
  double minConsumption = 0.01;
  PreferenceForm form = PreferenceForm::LogLeisure;
  double consumptionCurvature = 1.0;
  double labourElasticity = 0.5;
  double labourWeight = 1.0;
  // A target for the elasticity of taxable income with respect to the
  // net-of-tax rate, d ln z / d ln (1 - t) on the linear budget through a
  // worker's choice (its virtual income held), at a skill percentile
  // ("p50") or an income ("45000", in the economy's units) under the
  // schedule in force: the form's own parameter is set to meet it. 0: none.
  double targetElasticity = 0.0;
  std::string targetAt = "p50";
  ElasticityCalibration elasticity;  // what meeting it set

  bool operator==(const PreferenceOptions&) const = default;
};

// Where an elasticity is targeted: at a skill percentile (0 to 100) or at
// an income; none where the text is neither ("p" and a number strictly
// between 0 and 100, or a positive number).
struct ElasticityPoint {
  bool percentile = true;
  double value = 50.0;
};
std::optional<ElasticityPoint> elasticityPoint(const std::string& text);

// What the government maximises, over types of mass m_i:
//   utilitarian        sum_i m_i u_i
//   inequality-averse  sum_i m_i (-exp(-aversion u_i) / aversion), which
//                      weighs the worse-off more
//   maximin            min_i u_i: the worst-off type alone
//   weighted           sum_i m_i lambda_i u_i with the social weights
//                      lambda_i = weights[i] (non-negative, not all zero)
enum class WelfareCriterion { Utilitarian, InequalityAverse, Maximin, Weighted };

// Where the weighted criterion's social weights come from: the list given
// type by type, a power of skill, lambda_i = n_i^p, or the population rank,
// lambda falling linearly from 2 at the bottom to 0 at the top (a rule
// holds whatever the number of types, so that it can be swept).
enum class WeightsRule { List, SkillPower, Rank };

struct WelfareOptions {
  WelfareCriterion criterion = WelfareCriterion::Utilitarian;
  double aversion = 1.0;        // read only for the inequality-averse criterion
  std::vector<double> weights;  // read only for the weighted criterion's list
  WeightsRule weightsRule = WeightsRule::List;
  double weightsPower = -1.0;  // p of the skill-power rule

  bool operator==(const WelfareOptions&) const = default;
};

// Net revenue the government needs, per type: total sum_i m_i (z_i - c_i) = N * R.
struct GovernmentOptions {
  double revenuePerType = 0.0;
  // The name of a schedule in force whose revenue is the requirement; ""
  // for revenue_per_type as given.
  std::string revenueFrom;

  bool operator==(const GovernmentOptions&) const = default;
};

// The flat rates tried: k * rate_step for whole k from round(rate_from /
// rate_step) to round(rate_to / rate_step).
struct FlatTaxOptions {
  double rateFrom = 0.10;
  double rateTo = 0.40;
  double rateStep = 0.01;

  bool operator==(const FlatTaxOptions&) const = default;
};

// Whether to work at all. With a cost distribution, each worker of a type
// bears a utility cost of working chi, logistic with location cost_mean mu
// and scale cost_scale s, the same for every type, and works when its
// bundle is worth it: u_i - chi >= u_i0, where u_i0 = u(c0, 0) is the
// utility of the transfer c0 that everybody who does not work receives.
// Working means hours of at least min_hours. The share of type i working
// is then p_i = 1 / (1 + exp(-(u_i - u_i0 - mu) / s)) and its expected
// utility u_i0 + s ln(1 + exp((u_i - u_i0 - mu) / s)); the budget counts
// each type's workers' taxes and its non-workers' transfers,
//   sum_i m_i [p_i (z_i - c_i) - (1 - p_i) c0] = N * R.
enum class ParticipationCosts { None, Logistic };

// Where a share working was targeted: the cost_mean that meets it under the
// schedule in force (named), and the share it reaches.
struct EmploymentCalibration {
  bool met = false;
  double costMean = 0.0;
  double shareWorking = 0.0;
  std::string schedule;

  bool operator==(const EmploymentCalibration&) const = default;
};

struct ParticipationOptions {
  ParticipationCosts costs = ParticipationCosts::None;
  double costMean = 0.0;
  double costScale = 1.0;
  double minHours = 0.05;
  // The share of the population working under the schedule in force that
  // cost_mean is set to meet; 0: none, cost_mean as given.
  double targetEmployment = 0.0;
  EmploymentCalibration employment;  // what meeting it set

  bool operator==(const ParticipationOptions&) const = default;
};

// The limits a schedule of a simple form (the best flat tax, brackets, a
// power schedule, a schedule in force with its parameters free) is chosen
// within: no type loses more than max_loss of its consumption against the
// schedule in force the form reforms (its consumption scaled by
// 1 - max_loss at the same income is as good; 0 harms nobody, 1 no limit);
// every marginal rate within rate_floor..rate_cap; each threshold at least
// min_threshold_gap above the one below it (the first above 0).
struct ReformLimits {
  double maxLoss = 1.0;
  double rateFloor = 0.0;
  double rateCap = 1.0;
  double minThresholdGap = 0.0;

  bool limitsLosses() const { return maxLoss < 1.0; }

  bool operator==(const ReformLimits&) const = default;
};

// Step control of the refinement and the balance range of its search.
struct RefinementOptions {
  double initialStep = 0.001;
  double minStep = 0.00001;
  int balanceLimit = 10;
  int maxPasses = 1000;

  bool operator==(const RefinementOptions&) const = default;
};

// A value the economy cannot take: the key as the file names it, and what is
// allowed instead.
struct EconomyError {
  std::string key;
  std::string message;
};

struct Economy {
  SkillOptions skills;
  PreferenceOptions preferences;
  WelfareOptions welfare;
  GovernmentOptions government;
  FlatTaxOptions flatTax;
  RefinementOptions refinement;
  ScheduleOptions schedule;  // none unless given
  ParticipationOptions participation;
  ReformLimits reform;

  static Economy builtIn() { return Economy{}; }

  bool operator==(const Economy&) const = default;

  // The first value out of range, or none.
  std::optional<EconomyError> validate() const;

  // N: the length of `levels` when given; with a file, `types` or, when
  // it is 0, the number of distinct skills; `types` otherwise.
  int typeCount() const;
  bool skillsFromLevels() const { return !skills.levels.empty(); }
  // The skills are a sample: a skill file's, or calibrated from incomes.
  bool skillsFromFile() const { return !skills.file.empty() || calibratedFromIncomes(); }
  bool calibratedFromIncomes() const { return !skills.incomeFile.empty(); }
  // The sample is smoothed or given a fitted tail, so that its types are
  // quantiles of a distribution rather than of the rows themselves.
  bool sampleReshaped() const {
    return skills.smoothing == SkillSmoothing::Kernel || skills.tailFrom > 0.0;
  }
  // The skills come from the log-normal distribution (and its tail).
  bool skillsFromDistribution() const { return !skillsFromLevels() && !skillsFromFile(); }
  // The types' bands graded towards the ends (read only for exact quantiles
  // of the distribution).
  bool gradedTypes() const {
    return skills.spacing == SkillSpacing::Graded && skillsFromDistribution();
  }

  // Whether workers also choose whether to work at all.
  bool participationMargin() const { return participation.costs != ParticipationCosts::None; }

  // The whole k of the first and last flat rate.
  long firstRateIndex() const;
  long lastRateIndex() const;
  int rateCount() const { return static_cast<int>(lastRateIndex() - firstRateIndex() + 1); }
  double rateAt(int row) const;

  // Pairs (i, i + 1) the result file reports: i = 1..round(0.93 N), at most
  // N - 1; 93 of the built-in 100 types, leaving out the top of the scale.
  int reportedPairs() const;

  // N * R: the net revenue every schedule of this economy must raise.
  double requiredRevenue() const;
};

// Largest economy and finest grid a run accepts: they bound the memory of
// the run's tables.
inline constexpr int kMinTypes = 2;
inline constexpr int kMaxTypes = 1000000;
inline constexpr int kMaxBalanceLimit = 100;
inline constexpr int kMaxRateCount = 10000;
// The largest whole k of a flat rate k * rate_step: far inside a long, and
// exact in a double.
inline constexpr double kMaxRateIndex = 1e15;
inline constexpr long kMaxGridPoints = 2000000;
inline constexpr int kMaxPassesLimit = 1000000;
inline constexpr double kMaxAversion = 50.0;
inline constexpr double kMaxParetoTailIndex = 20.0;
// The widest window a tail is joined over, in log skill.
inline constexpr double kMaxJoinWidth = 2.0;
// The largest weight, population or social: masses span at most this.
inline constexpr double kMaxWeight = 1e12;
// The most rows a skill file may hold.
inline constexpr long kMaxSkillFileRows = 1000000;
// The most pieces, points or bundles a schedule may hold.
inline constexpr long kMaxSchedulePoints = 1000000;
// The largest income, tax or consumption a schedule may name.
inline constexpr double kMaxScheduleAmount = 1e10;
// The largest amount of money an economy takes, in the currency units it is
// given in (annual dollars, say): skills, incomes, grants, the requirement.
inline constexpr double kMaxMoneyAmount = 1e10;
// Skills a solve can handle in double precision: a skill of 5e-324 (a
// denormal) or of 1e300 leaves the solver's linear algebra nothing to work
// with. Given levels and the extreme quantiles of a distribution must lie
// within these.
inline constexpr double kMinSkill = 1e-6;
inline constexpr double kMaxSkill = 1e6;
// The Riemann sum may leave out at most this share of the probability below
// its start.
inline constexpr double kMaxMassBelowGrid = 0.001;

}  // namespace optimal_tax
