/*
 * Computes the figures a report quotes for a run. scheduleFigures evaluates the welfare of the
 * flat and refined allocations at the flat tax's transfer, with their consumption equivalents and
 * the types out of work under the flat tax. When an optimum report is given, it also fills the
 * second-best's figures, where it solved on the same grid, and the first-best's. workingTypes
 * marks the types that work, outOfWork collects the idle ones into runs, quotedRates gives the
 * rates at the quoted types, and quotedRate finds one of them by name.
 */
#include "optimum/schedule_figures.hpp"

#include <cmath>

#include "model/consumption_equivalent.hpp"
#include "model/participation_measures.hpp"
#include "model/schedule_measures.hpp"
#include "model/schedule_rates.hpp"
#include "model/type_masses.hpp"

namespace optimal_tax {

std::vector<bool> workingTypes(const Allocation& x, const SkillTable& n) {
  // Slot 0 is unused and stays true.
  std::vector<bool> works(static_cast<std::size_t>(x.typeCount()) + 1, true);
  for (TypeIndex i = 1; i <= x.typeCount(); ++i) {
    works[static_cast<std::size_t>(i)] = !worksNothing(x.z[i], n[i]);
  }
  return works;
}

namespace {

std::vector<QuotedRate> quotedRates(const Allocation& x, const SkillTable& n, const Model& model,
                                    const std::vector<bool>& works,
                                    const std::optional<ParticipationFigures>& participation) {
  std::vector<QuotedRate> rates;
  for (const QuotedType& quoted : quotedTypes(x.typeCount(), model.masses)) {
    const TypeIndex i = quoted.type;
    // A type out of work gets neither rate, and no participation figures.
    if (!works[static_cast<std::size_t>(i)]) {
      rates.push_back(
          {quoted.name, i, std::nullopt, std::nullopt, false, std::nullopt, std::nullopt});
      continue;
    }
    rates.push_back({quoted.name, i, marginalWedge(x.c[i], x.z[i], n[i], *model.preferences),
                     averageRate(x.c[i], x.z[i], n[i]), true, std::nullopt, std::nullopt});
    if (participation) {
      rates.back().shareWorking = participation->shares[static_cast<std::size_t>(i)];
      rates.back().participationRate = participation->taxRates[static_cast<std::size_t>(i)];
    }
  }
  return rates;
}

}  // namespace

ParticipationFigures participationFigures(const Allocation& x, double transfer, const SkillTable& n,
                                          const Model& model) {
  ParticipationFigures figures;
  figures.transfer = transfer;
  figures.shares = participationShares(x, transfer, n, model);
  figures.taxRates = perType(x.typeCount());
  for (TypeIndex i = 1; i <= x.typeCount(); ++i) {
    // Each type's participation tax rate comes from its own bundle and the one transfer.
    figures.taxRates[i] = participationTaxRate(x.c[i], x.z[i], transfer);
  }
  figures.notWorking = shareNotWorking(figures.shares, model);
  return figures;
}

OutOfWork outOfWork(const Model& model, const std::vector<bool>& works) {
  OutOfWork out;
  double mass = 0.0;
  // The type count comes from the flags' length, which carries an unused slot 0.
  const int types = static_cast<int>(works.size()) - 1;
  for (TypeIndex i = 1; i <= types; ++i) {
    if (works[static_cast<std::size_t>(i)]) {
      continue;
    }
    mass += weightOf(model.masses, i);
    // Extends the current run when this type directly follows its last member. For example, idle
    // types 3, 4 and 6 give (3, 4) and (6, 6).
    if (!out.types.empty() && out.types.back().second == i - 1) {
      out.types.back().second = i;
    } else {
      out.types.emplace_back(i, i);
    }
  }
  // The summed weights of the idle types, divided by the number of types.
  out.populationShare = mass / types;
  return out;
}

ScheduleFigures scheduleFigures(const Model& model, const RunSchedules& schedules) {
  const SkillTable& n = schedules.n;
  auto equivalent = [&](double welfare) {
    return consumptionEquivalentOf(welfare, schedules.start, n, model, schedules.flatTransfer);
  };
  ScheduleFigures figures;
  figures.flatWelfare = welfareOf(schedules.start, schedules.flatTransfer, n, model);
  figures.refinedWelfare = welfareOf(schedules.refined, schedules.flatTransfer, n, model);
  if (model.participation) {
    figures.flatParticipation =
        participationFigures(schedules.start, schedules.flatTransfer, n, model);
  }
  figures.refinedEquivalent = equivalent(figures.refinedWelfare);
  figures.flatOutOfWork = outOfWork(model, workingTypes(schedules.start, n));
  // Without an optimum report, only the flat and refined figures are filled.
  if (schedules.optimum == nullptr) {
    return figures;
  }
  const OptimumResult& second = schedules.optimum->secondBest;
  // An answer with a different type count from the flat allocation is not quoted.
  figures.optimumSolved = second.status == OptimumStatus::Solved && std::isfinite(second.welfare) &&
                          second.allocation.typeCount() == schedules.start.typeCount();
  if (figures.optimumSolved) {
    figures.optimumWelfare = second.welfare;
    figures.optimumEquivalent = equivalent(second.welfare);
    const double attainable = second.welfare - figures.flatWelfare;
    figures.shareOfGainReached =
        attainable > 0.0 ? (figures.refinedWelfare - figures.flatWelfare) / attainable : 1.0;
    // The OptimumResult overload is used, so a bunched group containing a type that does not work
    // counts wholly out of work.
    const std::vector<bool> works = workingTypes(second, n);
    if (model.participation) {
      figures.optimumParticipation =
          participationFigures(second.allocation, second.transfer, n, model);
    }
    figures.optimumRates =
        quotedRates(second.allocation, n, model, works, figures.optimumParticipation);
    figures.optimumOutOfWork = outOfWork(model, works);
  }
  const FirstBestResult& first = schedules.optimum->firstBest;
  figures.firstBestSolved = first.solved && std::isfinite(first.welfare);
  // Copied even when not solved, though no equivalent is then computed.
  figures.firstBestWelfare = first.welfare;
  if (figures.firstBestSolved) {
    figures.firstBestEquivalent = equivalent(first.welfare);
    // The thresholds must match the skill table's length (1..N plus slot 0). Each type's share
    // working is then the margin's share at its threshold.
    if (model.participation && first.thresholds.size() == n.size()) {
      PerType shares = perType(static_cast<int>(n.size()) - 1);
      for (std::size_t i = 1; i < n.size(); ++i) {
        shares[i] = model.participation->share(first.thresholds[i]);
      }
      figures.firstBestNotWorking = shareNotWorking(shares, model);
    }
  }
  return figures;
}

// The optimum's types that work. A solver reaches the corner z = 0 only to
// its tolerance: over the types it keeps out of work hours creep up from
// nothing to some 1e-5, past the millionth that counts as none. A type it
// bunches at one income with a type that does not work earns that income:
// nothing.
std::vector<bool> workingTypes(const OptimumResult& optimum, const SkillTable& n) {
  // A group counts as working only if every member works, and the verdict then applies to all of
  // its members.
  std::vector<bool> works = workingTypes(optimum.allocation, n);
  for (const auto& [first, last] : optimum.bunchedGroups) {
    bool groupWorks = true;
    for (TypeIndex i = first; i <= last; ++i) {
      groupWorks = groupWorks && works[static_cast<std::size_t>(i)];
    }
    for (TypeIndex i = first; i <= last; ++i) {
      works[static_cast<std::size_t>(i)] = groupWorks;
    }
  }
  return works;
}

const QuotedRate* quotedRate(const std::vector<QuotedRate>& rates, const std::string& name) {
  for (const QuotedRate& rate : rates) {
    if (rate.name == name) {
      // The pointer points into rates and stays valid only while that vector is unchanged.
      return &rate;
    }
  }
  return nullptr;
}

}  // namespace optimal_tax
