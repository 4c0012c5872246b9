/*
 * Builds the per-type table as named columns, each holding one optional number per type from type
 * 1 up. typeTable adds the identity columns first, then asks TableBuilder for a seven-column group
 * for each of the optimum, flat tax, refined and first-best schedules. It adds a group for each
 * schedule in force, then participation columns when the model has participation. A schedule that
 * was not computed still gets its columns, filled with empties, so the column names depend only on
 * the schedules in force and on participation. The finished columns are moved out of the builder
 * by take.
 */
#include "report/type_table.hpp"

#include <utility>

#include "model/preferences.hpp"
#include "model/schedule_rates.hpp"
#include "model/type_masses.hpp"
#include "optimum/schedule_figures.hpp"

namespace optimal_tax {

namespace {

using Values = std::vector<std::optional<double>>;

// How a schedule's marginal rate is read: the type's wedge at its own
// bundle, or the rate to the next type's bundle (the refined schedule, as
// its result file gives it).
enum class RateRule { Wedge, ToNextType };

class TableBuilder {
 public:
  // types_ is n.size() - 1 because types are numbered from 1 and n's entry 0 is not a type.
  explicit TableBuilder(const TypeTableParts& parts)
      : parts_(parts), types_(static_cast<int>(parts.n.size()) - 1) {}

  // An absent column is reset to types_ empties, whatever values were passed, so every column has
  // the same length.
  void add(std::string name, bool present, Values values) {
    if (!present) {
      values.assign(static_cast<std::size_t>(types_), std::nullopt);
    }
    columns_.push_back({std::move(name), present, std::move(values)});
  }

  template <typename Figure>
  Values column(Figure figure) const {
    Values values;
    values.reserve(static_cast<std::size_t>(types_));
    for (TypeIndex i = 1; i <= types_; ++i) {
      values.push_back(figure(i));
    }
    return values;
  }

  // The seven columns of one schedule; the rates only for the types that
  // work. Money in the units given; hours, utility and rates as computed.
  void addSchedule(const std::string& prefix, const Allocation* x, const std::vector<bool>& works,
                   RateRule rule = RateRule::Wedge) {
    // When x is null, at returns no values and the lambdas that read x never run.
    const bool present = x != nullptr;
    const SkillTable& n = parts_.n;
    const double money = parts_.money;
    const Preferences& preferences = *parts_.model.preferences;
    auto at = [&](auto figure) { return present ? column(figure) : Values{}; };
    add(prefix + "consumption", present,
        at([&](TypeIndex i) -> std::optional<double> { return x->c[i] * money; }));
    add(prefix + "income", present,
        at([&](TypeIndex i) -> std::optional<double> { return x->z[i] * money; }));
    add(prefix + "hours", present,
        at([&](TypeIndex i) -> std::optional<double> { return hoursFor(x->z[i], n[i]); }));
    add(prefix + "utility", present, at([&](TypeIndex i) -> std::optional<double> {
          return bundleUtility(x->c[i], x->z[i], n[i], preferences);
        }));
    add(prefix + "tax", present,
        at([&](TypeIndex i) -> std::optional<double> { return (x->z[i] - x->c[i]) * money; }));
    add(prefix + "average_rate", present, at([&](TypeIndex i) -> std::optional<double> {
          return works[static_cast<std::size_t>(i)] ? averageRate(x->c[i], x->z[i], n[i])
                                                    : std::nullopt;
        }));
    add(prefix + "marginal_rate", present, at([&](TypeIndex i) -> std::optional<double> {
          // The rate to the next type ignores works; the refined schedule passes every type as
          // working anyway.
          if (rule == RateRule::ToNextType) {
            return rateToNextType(*x, i);
          }
          return works[static_cast<std::size_t>(i)]
                     ? marginalWedge(x->c[i], x->z[i], n[i], preferences)
                     : std::nullopt;
        }));
  }

  // Always present. Its money columns use the schedule's own outcome, and the rate is copied as
  // the outcome holds it, empties included.
  void addScheduleInForce(const EvaluatedSchedule& schedule) {
    const ScheduleOutcome& outcome = schedule.outcome;
    const ImpliedWeights& weights = schedule.figures.weights;
    const double money = parts_.money;
    const std::string& name = schedule.options.name;
    add(name + "_income", true, column([&](TypeIndex i) -> std::optional<double> {
          return outcome.allocation.z[i] * money;
        }));
    add(name + "_consumption", true, column([&](TypeIndex i) -> std::optional<double> {
          return outcome.allocation.c[i] * money;
        }));
    add(name + "_tax", true, column([&](TypeIndex i) -> std::optional<double> {
          return (outcome.allocation.z[i] - outcome.allocation.c[i]) * money;
        }));
    add(name + "_marginal_rate", true,
        column([&](TypeIndex i) { return outcome.marginalRate[static_cast<std::size_t>(i)]; }));
    // When the weights are unavailable, every type's entry in the column is empty.
    const auto weightColumn = [&](bool available, const PerType& values) {
      return column([&](TypeIndex i) -> std::optional<double> {
        return available ? std::optional<double>(values[i]) : std::nullopt;
      });
    };
    add(name + "_implied_utility_weight", true, weightColumn(weights.available, weights.utility));
    add(name + "_implied_marginal_weight", true, weightColumn(weights.available, weights.marginal));
    add(name + "_signed_utility_weight", true,
        weightColumn(weights.signedAvailable(), weights.signedUtility));
    add(name + "_signed_marginal_weight", true,
        weightColumn(weights.signedAvailable(), weights.signedMarginal));
  }

  void addParticipation(const std::string& prefix, const Allocation* x, double transfer) {
    const bool present = x != nullptr;
    ParticipationFigures figures;
    // Participation figures are computed only for a schedule that exists.
    if (present) {
      figures = participationFigures(*x, transfer, parts_.n, parts_.model);
    }
    add(prefix + "share_working", present,
        present ? column([&](TypeIndex i) {
          return std::optional<double>(figures.shares[static_cast<std::size_t>(i)]);
        })
                : Values{});
    add(prefix + "participation_tax_rate", present,
        present ? column([&](TypeIndex i) {
          return std::optional<double>(figures.taxRates[static_cast<std::size_t>(i)]);
        })
                : Values{});
  }

  // Moves the columns out, so it is called once, after every add.
  std::vector<TypeColumn> take() { return std::move(columns_); }

 private:
  const TypeTableParts& parts_;
  int types_;
  std::vector<TypeColumn> columns_;
};

}  // namespace

std::vector<TypeColumn> typeTable(const TypeTableParts& parts) {
  TableBuilder table(parts);
  const Model& model = parts.model;
  const double money = parts.money;
  // The type number itself as a number, 1 for the first type.
  table.add("type", true, table.column([](TypeIndex i) -> std::optional<double> { return i; }));
  table.add("skill", true,
            table.column([&](TypeIndex i) -> std::optional<double> { return parts.n[i] * money; }));
  table.add("weight", true, table.column([&](TypeIndex i) -> std::optional<double> {
    return weightOf(model.masses, i);
  }));
  const std::vector<double> percentiles =
      skillPercentiles(static_cast<int>(parts.n.size()) - 1, model.masses);
  table.add("percentile", true, table.column([&](TypeIndex i) -> std::optional<double> {
    return percentiles[static_cast<std::size_t>(i)];
  }));
  const OptimumReport* optimum = parts.optimum;
  // The optimum's columns hold values only when the second-best solved; otherwise they are present
  // but empty.
  const OptimumResult* second =
      optimum != nullptr && optimum->secondBest.status == OptimumStatus::Solved
          ? &optimum->secondBest
          : nullptr;
  const FirstBestResult* first =
      optimum != nullptr && optimum->firstBest.solved ? &optimum->firstBest : nullptr;
  // The optimum's rates only for the types the summary counts as working.
  table.addSchedule("optimum_", second != nullptr ? &second->allocation : nullptr,
                    second != nullptr ? workingTypes(*second, parts.n) : std::vector<bool>{});
  table.addSchedule("flat_tax_", &parts.flatTax, workingTypes(parts.flatTax, parts.n));
  // Refined rates read to the next type's bundle, so the last type's rate comes from
  // rateToNextType rather than from works.
  table.addSchedule("refined_", parts.refined, std::vector<bool>(parts.n.size(), true),
                    RateRule::ToNextType);
  table.addSchedule(
      "first_best_", first != nullptr ? &first->allocation : nullptr,
      first != nullptr ? workingTypes(first->allocation, parts.n) : std::vector<bool>{});
  if (parts.schedules != nullptr) {
    for (const EvaluatedSchedule& schedule : *parts.schedules) {
      table.addScheduleInForce(schedule);
    }
  }
  if (model.participation) {
    // The 0.0 transfer is never read, since a null allocation leaves the columns empty.
    table.addParticipation("optimum_", second != nullptr ? &second->allocation : nullptr,
                           second != nullptr ? second->transfer : 0.0);
    table.addParticipation("flat_tax_", &parts.flatTax, parts.flatTransfer);
  }
  return table.take();
}

}  // namespace optimal_tax
