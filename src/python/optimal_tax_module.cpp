// The Python face of the report's libraries: the extension module
// optimal_tax._optimal_tax, which the package optimal_tax wraps in pandas
// frames (src/python/optimal_tax/__init__.py).
//
// Every economy goes through the one list of keys and the economy file's
// reader, so that a bad key or value raises ValueError with the message the
// report prints; every optimum is solved in the solver program, as the
// report solves it, so that a failure of the linear algebra cannot take the
// interpreter down; and a wait on a solver program gives way to Ctrl-C,
// which ends the program and raises KeyboardInterrupt.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "flat_tax/rates_on_threads.hpp"
#include "model/economy_keys.hpp"
#include "model/money_scale.hpp"
#include "model/schedule_rates.hpp"
#include "optimum/schedule_figures.hpp"
#include "pipeline/model_run.hpp"
#include "protocol/solver_client.hpp"
#include "protocol/wire_format.hpp"
#include "refine/refine_schedule.hpp"
#include "report/best_schedules.hpp"
#include "report/bootstrap_bands.hpp"
#include "report/economy_file.hpp"
#include "report/given_units.hpp"
#include "report/grid_limit.hpp"
#include "report/schedules_in_force.hpp"
#include "report/summary.hpp"
#include "report/summary_format.hpp"
#include "report/type_table.hpp"
#include "sweep/bootstrap_sample.hpp"
#include "sweep/elasticity_target.hpp"
#include "sweep/revenue_from_schedule.hpp"
#include "sweep/solver_pool.hpp"
#include "sweep/sweep_plan.hpp"
#include "sweep/sweep_table.hpp"

namespace py = pybind11;

namespace optimal_tax {

namespace {

RefinementChoice refinementChoice(const py::object& refinement) {
  if (refinement.is_none()) {
    return RefinementChoice::WhereItFinishes;
  }
  return refinement.cast<bool>() ? RefinementChoice::Always : RefinementChoice::Never;
}

// Settings of the solver program, whose wait gives way to Ctrl-C.
SolverSettings solverSettings(const std::string& program, double limitSeconds) {
  SolverSettings settings;
  settings.program = program;
  settings.limitSeconds = limitSeconds;
  settings.stopRequested = [] {
    py::gil_scoped_acquire gil;
    return PyErr_CheckSignals() != 0;
  };
  return settings;
}

// Raises the interrupt Python holds, if any.
void raisePendingSignal() {
  if (PyErr_Occurred() != nullptr) {
    throw py::error_already_set();
  }
}

Economy parse(const std::string& text, const std::string& name, const std::string& directory) {
  const EconomyFileResult read = parseEconomy(text, name, directory);
  if (read.error) {
    throw py::value_error(*read.error);
  }
  return read.economy;
}

// An economy as a pickle carries it to another process (a dask worker, a
// process pool): its keys and the data read from its files, as the solver
// program's requests carry them, and beside them what only a new
// calibration needs (the income sample, the schedule it was earned under
// and the calibration's counts), so that the copy equals the economy and a
// sweep of a preferences key can calibrate it again. Three parts: the
// economy as a request, the calibration schedule as a request's schedule,
// and the rest.
py::bytes pickledEconomy(const Economy& economy) {
  Economy carrier;
  carrier.schedule = economy.skills.calibrationSchedule;
  const IncomeSample& sample = economy.skills.incomeSample;
  const CalibrationCounts& counts = economy.skills.calibration;
  WireWriter rest;
  rest.numbers(sample.incomes);
  rest.numbers(sample.weights);
  rest.numbers(std::vector<double>(sample.lines.begin(), sample.lines.end()));
  for (const long count : {counts.rows, counts.interior, counts.atKinks, counts.notWorking}) {
    rest.i64(count);
  }
  rest.f64(counts.workStartsAt);
  rest.f64(counts.notWorkingLowest);
  rest.f64(counts.notWorkingHighest);
  rest.numbers(counts.kinkIncomes);
  rest.numbers(counts.kinkShares);
  std::vector<double> lines;
  std::vector<double> incomes;
  std::vector<double> weights;
  std::vector<double> movedTo;
  for (const UnchosenRow& row : counts.unchosen) {
    lines.push_back(static_cast<double>(row.line));
    incomes.push_back(row.income);
    weights.push_back(row.weight);
    movedTo.push_back(row.movedTo);
  }
  for (const std::vector<double>* column : {&lines, &incomes, &weights, &movedTo}) {
    rest.numbers(*column);
  }
  rest.f64(counts.unchosenShare);
  rest.text(counts.failure);
  return py::bytes(encodeMessage(SweepValueRequest{economy, false, false}) +
                   encodeMessage(SweepValueRequest{carrier, false, false}) + rest.bytes());
}

// One request message at the front of text, taken off it.
bool takeEconomy(std::string& text, Economy& economy) {
  MessageHeader header;
  if (text.size() < kMessageHeaderBytes || decodeHeader(text, header) ||
      text.size() - kMessageHeaderBytes < header.bodyBytes) {
    return false;
  }
  SweepValueRequest request;
  if (!decodeBody(text.substr(kMessageHeaderBytes, header.bodyBytes), request)) {
    return false;
  }
  economy = std::move(request.economy);
  text.erase(0, kMessageHeaderBytes + header.bodyBytes);
  return true;
}

Economy unpickledEconomy(const py::bytes& bytes) {
  std::string text = bytes;
  Economy economy;
  Economy carrier;
  if (!takeEconomy(text, economy) || !takeEconomy(text, carrier)) {
    throw py::value_error("not an economy");
  }
  WireReader rest(text);
  constexpr std::uint64_t kAnyCount = std::numeric_limits<std::uint64_t>::max() / 8;
  IncomeSample& sample = economy.skills.incomeSample;
  sample.incomes = rest.numbers(kAnyCount);
  sample.weights = rest.numbers(kAnyCount);
  for (const double line : rest.numbers(kAnyCount)) {
    sample.lines.push_back(static_cast<long>(line));
  }
  CalibrationCounts& counts = economy.skills.calibration;
  for (long* count : {&counts.rows, &counts.interior, &counts.atKinks, &counts.notWorking}) {
    *count = static_cast<long>(rest.i64());
  }
  counts.workStartsAt = rest.f64();
  counts.notWorkingLowest = rest.f64();
  counts.notWorkingHighest = rest.f64();
  counts.kinkIncomes = rest.numbers(kAnyCount);
  counts.kinkShares = rest.numbers(kAnyCount);
  const std::vector<double> lines = rest.numbers(kAnyCount);
  const std::vector<double> incomes = rest.numbers(kAnyCount);
  const std::vector<double> weights = rest.numbers(kAnyCount);
  const std::vector<double> movedTo = rest.numbers(kAnyCount);
  if (incomes.size() != lines.size() || weights.size() != lines.size() ||
      movedTo.size() != lines.size()) {
    throw py::value_error("not an economy");
  }
  for (std::size_t k = 0; k < lines.size(); ++k) {
    counts.unchosen.push_back({static_cast<long>(lines[k]), incomes[k], weights[k], movedTo[k]});
  }
  counts.unchosenShare = rest.f64();
  counts.failure = rest.text();
  if (!rest.complete()) {
    throw py::value_error("not an economy");
  }
  economy.skills.calibrationSchedule = std::move(carrier.schedule);
  return economy;
}

// The economy of a file, read as the report reads one: a regular file of
// at most its size cap, never a device, a directory or a pipe.
Economy fromFile(const std::string& path) {
  const EconomyFileResult read = readEconomyFile(path);
  if (read.error) {
    throw py::value_error(*read.error);
  }
  return read.economy;
}

// The economy with one key set, validated as a file would be.
Economy replaced(const Economy& economy, const std::string& path, const py::object& value) {
  const EconomyKey* key = findEconomyKey(path);
  if (key == nullptr) {
    throw py::value_error(path + ": unknown key; optimal_tax.keys() lists them");
  }
  Economy changed = economy;
  try {
    switch (key->kind) {
      case EconomyKey::Kind::WholeNumber: {
        const double number = value.cast<double>();
        if (number != std::round(number) || !key->withinBounds(number)) {
          throw py::value_error(path + ": " + key->boundsMessage());
        }
        key->setNumber(changed, number);
        break;
      }
      case EconomyKey::Kind::Number:
        key->setNumber(changed, value.cast<double>());
        break;
      case EconomyKey::Kind::Choice: {
        const std::string name = value.cast<std::string>();
        int index = -1;
        for (std::size_t k = 0; k < key->choices.size(); ++k) {
          index = name == key->choices[k] ? static_cast<int>(k) : index;
        }
        if (index < 0) {
          throw py::value_error(path + ": must be " + key->rangeText() + ", not \"" + name + "\"");
        }
        key->setChoice(changed, index);
        break;
      }
      case EconomyKey::Kind::NumberList:
        key->setList(changed, value.cast<std::vector<double>>());
        break;
      case EconomyKey::Kind::Text:
      case EconomyKey::Kind::Name:
        key->setText(changed, value.cast<std::string>());
        break;
    }
  } catch (const py::cast_error&) {
    throw py::value_error(path + ": must be " + key->rangeText());
  }
  if (const std::string unread = key->notRead(changed); !unread.empty()) {
    throw py::value_error(path + ": " + unread);
  }
  // A schedule given key by key is named as a file's [schedule] without a
  // name is: after where it came from, here nowhere.
  if (changed.schedule.given() && changed.schedule.name.empty()) {
    changed.schedule.name = "schedule";
  }
  if (const auto invalid = changed.validate()) {
    throw py::value_error(invalid->key + ": " + invalid->message);
  }
  // The targets are met again under the changed economy.
  std::string target;
  if (const std::string why = meetTargets(changed, target); !why.empty()) {
    throw py::value_error(target + ": " + why);
  }
  return changed;
}

py::list keyRows() {
  py::list rows;
  const Economy defaults = Economy::builtIn();
  for (const EconomyKey& key : economyKeys()) {
    rows.append(py::make_tuple(key.path(), key.valueText(defaults), key.rangeText(), key.meaning));
  }
  return rows;
}

// The types' frame: the columns of the allocation table
// (report/type_table.hpp) that were computed, a figure a type does not have
// as NaN; without the first-best's where it is not wanted.
py::dict typeColumns(const TypeTableParts& parts, bool firstBest) {
  py::dict columns;
  for (const TypeColumn& column : typeTable(parts)) {
    if (!column.present || (!firstBest && column.name.rfind("first_best_", 0) == 0)) {
      continue;
    }
    if (column.name == "type") {
      std::vector<int> types;
      for (const std::optional<double>& type : column.values) {
        types.push_back(static_cast<int>(*type));
      }
      columns["type"] = types;
      continue;
    }
    std::vector<double> values;
    for (const std::optional<double>& value : column.values) {
      values.push_back(value ? *value : std::nan(""));
    }
    columns[column.name.c_str()] = values;
  }
  return columns;
}

// The simple forms asked for, as the report's --best checks them.
std::vector<SimpleForm> bestFormsOf(const std::vector<std::string>& texts,
                                    const std::vector<ScheduleOptions>& schedules,
                                    const Economy& economy) {
  std::string error;
  const std::optional<std::vector<SimpleForm>> forms = parseBestForms(texts, error);
  if (!forms) {
    throw py::value_error(error);
  }
  if (const std::string why = bestFormsProblem(*forms, schedules, economy); !why.empty()) {
    throw py::value_error(why);
  }
  return *forms;
}

// The schedules in force, as the report gathers them: the economy's own,
// then those of the files given (with where each key of theirs was read).
std::vector<ScheduleOptions> schedulesOf(const Economy& economy,
                                         const std::vector<std::string>& scheduleFiles,
                                         std::vector<ScheduleSource>& sources) {
  std::vector<ScheduleOptions> schedules;
  if (economy.schedule.given()) {
    schedules.push_back(economy.schedule);
    sources.emplace_back();  // the record keeps no file of its own
  }
  for (const std::string& file : scheduleFiles) {
    const ScheduleFileResult read = readScheduleFile(file, economy);
    if (read.error) {
      throw py::value_error(*read.error);
    }
    schedules.push_back(read.schedule);
    sources.push_back(read.source);
  }
  if (const std::string clash = scheduleNamesClash(schedules); !clash.empty()) {
    throw py::value_error(clash);
  }
  return schedules;
}

// Raises where the economy cannot be bootstrapped so, as the report refuses.
void checkBootstrap(const Economy& economy, const std::vector<ScheduleOptions>& schedules,
                    int replicates, bool withOptimum, bool limit) {
  if (replicates < kMinReplicates || replicates > kMaxReplicates) {
    throw py::value_error("bootstrap must be a whole number of replicates in [" +
                          std::to_string(kMinReplicates) + ", " + std::to_string(kMaxReplicates) +
                          "], or 0 for none");
  }
  if (const std::string why = bootstrapProblem(economy, schedules, withOptimum, limit, false);
      !why.empty()) {
    throw py::value_error(why);
  }
}

// Decoded answers of tasks; a task's answer that cannot be read is a failed
// replicate.
const SweepValueAnswer* decodedAnswer(const std::string& encoded, SweepValueAnswer& answer) {
  MessageHeader header;
  const bool read = encoded.size() >= kMessageHeaderBytes && !decodeHeader(encoded, header) &&
                    header.kind == MessageKind::SweepValueAnswer &&
                    decodeBody(encoded.substr(kMessageHeaderBytes), answer);
  return read ? &answer : nullptr;
}

py::dict solve(const Economy& economy, const py::object& refinement, bool withOptimum,
               bool firstBest, double limitSeconds, const std::string& program,
               const std::vector<std::string>& scheduleFiles,
               const std::vector<std::string>& bestForms, bool limit, int bootstrap,
               std::uint64_t seed, int jobs, const py::object& bootstrapAnswers) {
  std::vector<ScheduleSource> sources;
  const std::vector<ScheduleOptions> schedules = schedulesOf(economy, scheduleFiles, sources);
  if (bootstrap != 0) {
    checkBootstrap(economy, schedules, bootstrap, withOptimum, limit);
  }
  const std::vector<SimpleForm> forms = bestFormsOf(bestForms, schedules, economy);
  Economy required = economy;
  if (const std::string why = requirementFromSchedule(required, schedules); !why.empty()) {
    throw py::value_error(why);
  }
  if (limit) {
    const std::string why = !withOptimum ? "limit=True gives the limits of the optimum's "
                                           "figures, and optimum=False leaves it out"
                                         : gridLimitRefusal(required);
    if (!why.empty()) {
      throw py::value_error(why);
    }
  }
  const bool refine = refinesUnder(refinementChoice(refinement), required);
  const auto run = std::make_unique<ModelRun>(required, refine);
  const RunStatus status = computeModel(*run);
  if (status != RunStatus::Completed) {
    throw py::value_error(runFailureMessage(*run, status));
  }
  std::unique_ptr<OptimumReport> optimum;
  std::vector<EvaluatedSchedule> evaluated;
  std::vector<BestScheduleReport> best;
  std::optional<GridLimit> gridLimit;
  const SolverSettings settings = solverSettings(program, limitSeconds);
  ScheduleRefusal refused;
  {
    py::gil_scoped_release released;
    if (withOptimum) {
      optimum = std::make_unique<OptimumReport>(solveOptimumInSolverProgram(*run, settings));
    }
    refused = evaluateSchedulesInForce(*run, schedules, optimum ? &settings : nullptr, evaluated);
    if (refused.why.empty()) {
      best = bestSchedulesOfRun(*run, forms, evaluated, optimum.get());
      if (limit && optimum) {
        gridLimit = gridLimitOf(*run, *optimum, evaluated, schedules, settings);
      }
    }
  }
  raisePendingSignal();
  std::optional<BootstrapBands> bands;
  if (bootstrap != 0 && optimum && refused.why.empty()) {
    const Economy sampled = bootstrappedEconomy(required, schedules);
    const HeadlineFigures ofSample = headlineFigures(*run, *optimum, evaluated);
    std::vector<std::optional<double>> sampleRates = optimumRatesAtPercentiles(
        run->model,
        RunSchedules{run->n, run->start, run->allocation, optimum.get(), run->flatTax.grant});
    if (bootstrapAnswers.is_none()) {
      BootstrapSettings bootstrapSettings;
      bootstrapSettings.replicates = bootstrap;
      bootstrapSettings.seed = seed;
      bootstrapSettings.jobs = jobs;
      bootstrapSettings.solver = settings;
      py::gil_scoped_release released;
      bands = bootstrapOf(sampled, ofSample, std::move(sampleRates), bootstrapSettings);
    } else {
      const auto encoded = bootstrapAnswers.cast<std::vector<std::string>>();
      if (encoded.size() != static_cast<std::size_t>(bootstrap)) {
        throw py::value_error("one answer per replicate is needed");
      }
      // Each answer checked on a thread of its own, into its own slot.
      std::vector<ReplicateRun> runs(encoded.size());
      py::gil_scoped_release released;
      forEachRate(bootstrap, std::min(bootstrap, usableCores()), [&](int k, int) {
        SweepValueAnswer answer;
        const auto slot = static_cast<std::size_t>(k);
        runs[slot] = replicateRun(sampled, seed, k + 1, decodedAnswer(encoded[slot], answer),
                                  "the task's answer could not be read");
      });
      bands = bootstrapBands(seed, std::move(runs), ofSample, std::move(sampleRates));
    }
    raisePendingSignal();
  }
  if (!refused.why.empty()) {
    throw py::value_error(sources[refused.schedule].at(refused.key) + refused.why);
  }
  // The best schedules' columns follow those of the schedules in force, and
  // each one's schedule file is kept beside the summary.
  std::vector<EvaluatedSchedule> tabled = evaluated;
  py::dict bestFiles;
  for (const BestScheduleReport& b : best) {
    if (b.found.status != BestScheduleStatus::NoSchedule) {
      tabled.push_back(b.shown);
      bestFiles[py::str(simpleFormFileStem(b.found.form))] =
          bestScheduleFile(bestScheduleInGivenUnits(b, run->moneyScale));
    }
  }
  py::dict result;
  result["types"] = typeColumns(
      TypeTableParts{run->n, run->model, run->moneyScale, run->start, run->flatTax.grant,
                     run->refine ? &run->allocation : nullptr, optimum.get(), &tabled},
      firstBest);
  result["best_files"] = bestFiles;
  ScheduleSummary summary = summarize(*run, optimum.get());
  attachSchedules(summary, std::move(evaluated));
  attachBestSchedules(summary, std::move(best));
  if (gridLimit) {
    attachGridLimit(summary, std::move(*gridLimit));
  }
  result["bootstrap_csv"] = bands ? py::object(py::str(bootstrapCsv(*bands))) : py::none();
  if (bands) {
    attachBootstrap(summary, std::move(*bands));
  }
  summaryInGivenUnits(summary, *run);
  result["summary"] = summaryJson(summary);
  return result;
}

// The economy the bootstrap's replicates draw from: with the schedule in
// force as its own, so that a task carries it whole (no file to read on
// the worker).
Economy bootstrapped(const Economy& economy, const std::vector<std::string>& scheduleFiles) {
  std::vector<ScheduleSource> sources;
  return bootstrappedEconomy(economy, schedulesOf(economy, scheduleFiles, sources));
}

// A task's answer as bytes: its request solved in a solver program, or,
// where none could be made, an answer that says why.
py::bytes taskAnswer(const std::optional<SweepValueRequest>& request, const std::string& why,
                     const SolverSettings& settings) {
  SweepValueAnswer answer;
  if (!request) {
    answer.error = why;
  } else {
    py::gil_scoped_release released;
    answer = solveSweepValueInSolverProgram(*request, settings);
  }
  raisePendingSignal();
  return py::bytes(encodeMessage(answer));
}

// Replicate r of the bootstrap of the economy bootstrapped() gives, as a
// task on any executor: its answer as bytes (one that failed before its
// solve says why in it).
py::bytes bootstrapReplicate(const Economy& sampled, std::uint64_t seed, int replicate,
                             double limitSeconds, const std::string& program) {
  std::string why;
  const std::optional<SweepValueRequest> request =
      replicateRequest(sampled, seed, replicate, true, why);
  return taskAnswer(request, why, solverSettings(program, limitSeconds));
}

// Raises where the economy cannot be bootstrapped so, before any task runs.
void bootstrapCheck(const Economy& economy, const std::vector<std::string>& scheduleFiles,
                    int replicates, bool withOptimum, bool limit) {
  std::vector<ScheduleSource> sources;
  checkBootstrap(economy, schedulesOf(economy, scheduleFiles, sources), replicates, withOptimum,
                 limit);
}

SweepSettings sweepSettings(int jobs, bool withOptimum, const py::object& refinement,
                            double limitSeconds, const std::string& program) {
  SweepSettings settings;
  settings.jobs = jobs;
  settings.withOptimum = withOptimum;
  settings.refinement = refinementChoice(refinement);
  settings.solver = solverSettings(program, limitSeconds);
  return settings;
}

SweepPlan planOf(const Economy& economy, const std::string& argument,
                 const std::vector<std::string>& best) {
  // As the report's --sweep: a requirement read from a schedule would move
  // value by value.
  if (!economy.government.revenueFrom.empty()) {
    throw py::value_error(
        "a sweep takes the requirement as government.revenue_per_type, not from a schedule "
        "(government.revenue_from)");
  }
  SweepPlanResult parsed = parseSweep(argument, economy);
  if (parsed.error) {
    throw py::value_error(*parsed.error);
  }
  std::vector<ScheduleOptions> schedules;
  if (economy.schedule.given()) {
    schedules.push_back(economy.schedule);
  }
  parsed.plan.best = bestFormsOf(best, schedules, economy);
  return parsed.plan;
}

// Every value's types' frame columns, from its answer.
py::list answerColumns(const std::vector<SweepValueAnswer>& answers, const Economy& base,
                       const SweepPlan& plan) {
  py::list frames;
  for (std::size_t k = 0; k < answers.size(); ++k) {
    const SweepValueAnswer& a = answers[k];
    if (!a.completed) {
      frames.append(py::none());
      continue;
    }
    // The answer is in the economy's own units of money; the frame shows
    // them as given.
    const Economy given = economyWith(base, plan, plan.values[k]);
    const double money = moneyScaleOf(given);
    const Economy economy = inModelUnits(given, money);
    Model model(economy);
    model.useSkills(economy, a.n);
    frames.append(typeColumns(TypeTableParts{a.n, model, money, a.start, a.grant, &a.refined,
                                             a.optimumSolved ? &a.optimum : nullptr, nullptr},
                              true));
  }
  return frames;
}

py::tuple tableOf(const SweepPlan& plan, const std::vector<SweepRow>& rows) {
  return py::make_tuple(sweepCsv(plan, rows), sweepJson(plan, rows));
}

py::tuple sweep(const Economy& economy, const std::string& argument, int jobs, bool withOptimum,
                const py::object& refinement, double limitSeconds, const std::string& program,
                bool allocations, const std::vector<std::string>& best) {
  const SweepPlan plan = planOf(economy, argument, best);
  const SweepSettings settings =
      sweepSettings(jobs, withOptimum, refinement, limitSeconds, program);
  std::vector<SweepValueAnswer> answers;
  std::vector<SweepRow> rows;
  {
    py::gil_scoped_release released;
    rows = runSweep(economy, plan, settings, &answers);
  }
  raisePendingSignal();
  return py::make_tuple(tableOf(plan, rows), allocations
                                                 ? py::object(answerColumns(answers, economy, plan))
                                                 : py::object(py::none()));
}

// One value of a sweep, as a task on any executor: its answer as bytes.
py::bytes sweepValue(const Economy& economy, const std::string& argument, std::size_t index,
                     bool withOptimum, const py::object& refinement, double limitSeconds,
                     const std::string& program) {
  const SweepPlan plan = planOf(economy, argument, {});
  const SweepSettings settings = sweepSettings(1, withOptimum, refinement, limitSeconds, program);
  std::string why;
  const std::optional<SweepValueRequest> request =
      sweepValueRequest(economy, plan, index, settings, why);
  return taskAnswer(request, why, settings.solver);
}

// The sweep's table from the answers its values' tasks returned.
py::tuple sweepFromAnswers(const Economy& economy, const std::string& argument,
                           const std::vector<std::string>& encoded, const py::object& refinement,
                           bool allocations, const std::vector<std::string>& best) {
  const SweepPlan plan = planOf(economy, argument, best);
  if (encoded.size() != plan.values.size()) {
    throw py::value_error("one answer per value is needed");
  }
  std::vector<SweepRow> rows;
  std::vector<SweepValueAnswer> answers(encoded.size());
  for (std::size_t k = 0; k < encoded.size(); ++k) {
    const double value = plan.values[k];
    if (decodedAnswer(encoded[k], answers[k]) == nullptr) {
      rows.push_back(failedRow(value, "the task's answer could not be read"));
      answers[k] = SweepValueAnswer{};
      continue;
    }
    if (!answers[k].completed) {
      rows.push_back(failedRow(value, answers[k].error));
      continue;
    }
    const Economy swept = economyWith(economy, plan, value);
    rows.push_back(sweepRowOf(value, swept, answers[k],
                              refinesUnder(refinementChoice(refinement), swept), plan.best));
  }
  return py::make_tuple(tableOf(plan, rows), allocations
                                                 ? py::object(answerColumns(answers, economy, plan))
                                                 : py::object(py::none()));
}

}  // namespace

}  // namespace optimal_tax

PYBIND11_MODULE(_optimal_tax, m) {
  using namespace optimal_tax;
  m.doc() = "The libraries of optimal-tax-report, for the optimal_tax package";
  py::class_<Economy>(m, "EconomyRecord")
      .def("__eq__", [](const Economy& a, const Economy& b) { return a == b; })
      .def(py::pickle(&pickledEconomy, &unpickledEconomy));
  m.def("keys", &keyRows);
  m.def("parse_economy", &parse, py::arg("text"), py::arg("name"), py::arg("directory"));
  m.def("read_economy_file", &fromFile, py::arg("path"));
  m.def("built_in", [] { return Economy::builtIn(); });
  m.def("replace", &replaced);
  m.def("economy_json", [](const Economy& e) { return economyJson(e).dump(); });
  m.def("type_count", [](const Economy& e) { return e.typeCount(); });
  m.def("solve", &solve);
  m.def("bootstrap_replicate", &bootstrapReplicate);
  m.def("bootstrapped", &bootstrapped);
  m.def("bootstrap_check", &bootstrapCheck);
  m.def("sweep", &sweep);
  m.def("sweep_values", [](const Economy& e, const std::string& argument) {
    return planOf(e, argument, {}).values;
  });
  m.def("sweep_value", &sweepValue);
  m.def("sweep_from_answers", &sweepFromAnswers);
}
