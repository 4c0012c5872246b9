#include "flat_tax/flat_tax_choice.hpp"

#include <cmath>
#include <limits>

#include "model/preferences.hpp"
#include "model/type_masses.hpp"
#include "model/welfare_criterion.hpp"

namespace optimal_tax {

FlatTaxChoice chooseUnderFlatTax(double rate, double grant, double skill, double leisureWeight) {
  const double netWage = (1.0 - rate) * skill;
  FlatTaxChoice choice;
  choice.hours = laborSupply(netWage, grant, leisureWeight);
  choice.income = skill * choice.hours;
  choice.consumption = netWage * choice.hours + grant;
  return choice;
}

namespace {

// The isoelastic worker's hours at net wage q and grant g: the l in
// [lo, hi] where q U'(q l + g) = v'(l), lo the hours that bring consumption
// to its floor (0 when the grant does), hi max_hours; a corner when the
// marginal gain of work has one sign throughout. The gain falls with l, so a
// bracket holds it; Newton's steps inside the bracket, bisection where a
// step would leave it. Newton converges quadratically, so once a step moves
// the hours by no more than a few units in the last place the next iterate
// is the root to rounding: the search takes it and stops (rather than
// wander among the last few doubles about the root).
FlatTaxChoice isoelasticChoice(double rate, double grant, double skill,
                               const Preferences& preferences) {
  const double q = (1.0 - rate) * skill;
  auto gain = [&](double l) {
    return q * consumptionTerms(q * l + grant, preferences).slope -
           labourTerms(l, preferences).slope;
  };
  double lo = grant >= preferences.minConsumption ? 0.0 : (preferences.minConsumption - grant) / q;
  double hi = preferences.maxHours;
  double hours = lo;
  if (lo >= hi) {
    hours = lo;  // no feasible hours: the rate is judged infeasible
  } else if (!(gain(lo) > 0.0)) {
    hours = lo;
  } else if (!(gain(hi) < 0.0)) {
    hours = hi;
  } else {
    constexpr double kLastPlaces = 4.0 * std::numeric_limits<double>::epsilon();
    hours = 0.5 * (lo + hi);
    for (int iteration = 0; iteration < 200; ++iteration) {
      // One evaluation of each term gives the gain and its slope.
      const SmoothTerms consumption = consumptionTerms(q * hours + grant, preferences);
      const SmoothTerms labour = labourTerms(hours, preferences);
      const double g = q * consumption.slope - labour.slope;
      if (g == 0.0) {
        break;
      }
      (g > 0.0 ? lo : hi) = hours;
      const double slope = q * q * consumption.curvature - labour.curvature;
      double next = slope < 0.0 ? hours - g / slope : 0.5 * (lo + hi);
      if (slope < 0.0 && std::fabs(next - hours) <= kLastPlaces * hours) {
        // Settled: a step this small lands on the root to rounding (or, at
        // a bracket's end the hours themselves set, stays where it is).
        hours = next > lo && next < hi ? next : hours;
        break;
      }
      if (!(next > lo && next < hi)) {
        next = 0.5 * (lo + hi);
      }
      if (next == hours || !(lo < hi)) {
        break;
      }
      hours = next;
    }
  }
  return FlatTaxChoice{hours, skill * hours, q * hours + grant};
}

}  // namespace

FlatTaxChoice chooseUnderFlatTax(double rate, double grant, double skill,
                                 const Preferences& preferences) {
  if (preferences.logLeisure()) {
    return chooseUnderFlatTax(rate, grant, skill, preferences.leisureWeight);
  }
  return isoelasticChoice(rate, grant, skill, preferences);
}

double netRevenue(const SkillTable& n, double rate, double grant, const Preferences& preferences) {
  if (preferences.logLeisure()) {
    return netRevenue(n, rate, grant, preferences.leisureWeight);
  }
  const int typeCount = static_cast<int>(n.size()) - 1;
  double revenue = 0.0;
  for (TypeIndex i = 1; i <= typeCount; ++i) {
    const FlatTaxChoice choice = isoelasticChoice(rate, grant, n[i], preferences);
    revenue = (revenue + choice.income) - choice.consumption;
  }
  return revenue;
}

double netRevenue(const SkillTable& n, double rate, double grant, const Preferences& preferences,
                  const PerType& masses) {
  if (masses.empty()) {
    return netRevenue(n, rate, grant, preferences);
  }
  const int typeCount = static_cast<int>(n.size()) - 1;
  double revenue = 0.0;
  for (TypeIndex i = 1; i <= typeCount; ++i) {
    const FlatTaxChoice choice = chooseUnderFlatTax(rate, grant, n[i], preferences);
    revenue = revenue + masses[static_cast<std::size_t>(i)] * (choice.income - choice.consumption);
  }
  return revenue;
}

double netRevenue(const SkillTable& n, double rate, double grant, double leisureWeight) {
  const int typeCount = static_cast<int>(n.size()) - 1;
  double revenue = 0.0;
  for (TypeIndex i = 1; i <= typeCount; ++i) {
    const FlatTaxChoice choice = chooseUnderFlatTax(rate, grant, n[i], leisureWeight);
    revenue = (revenue + choice.income) - choice.consumption;
  }
  return revenue;
}

bool flatTaxFeasible(const SkillTable& n, double rate, double grant,
                     const PreferenceOptions& preferences) {
  const Preferences rule(preferences);
  const int typeCount = static_cast<int>(n.size()) - 1;
  for (TypeIndex i = 1; i <= typeCount; ++i) {
    const FlatTaxChoice choice = rule.logLeisure()
                                     ? chooseUnderFlatTax(rate, grant, n[i], rule.leisureWeight)
                                     : isoelasticChoice(rate, grant, n[i], rule);
    if (!isFeasible(choice.consumption, choice.hours, rule) || !std::isfinite(choice.consumption)) {
      return false;
    }
  }
  return true;
}

double flatTaxWelfare(const SkillTable& n, double rate, double grant, const Economy& economy) {
  return flatTaxWelfare(n, rate, grant, economy, welfareWeights(economy));
}

double flatTaxWelfare(const SkillTable& n, double rate, double grant, const Economy& economy,
                      const PerType& welfareWeights) {
  const WelfareCriterion criterion = economy.welfare.criterion;
  if (!welfareWeights.empty() || criterion == WelfareCriterion::Maximin ||
      criterion == WelfareCriterion::Weighted) {
    const Preferences preferences(economy.preferences);
    WelfareSum welfare(economy.welfare, welfareWeights);
    for (TypeIndex i = 1; i < static_cast<TypeIndex>(n.size()); ++i) {
      const FlatTaxChoice choice = chooseUnderFlatTax(rate, grant, n[i], preferences);
      welfare.add(i, utility(choice.consumption, choice.hours, preferences));
    }
    return welfare.value();
  }
  if (economy.preferences.form != PreferenceForm::LogLeisure) {
    const Preferences preferences(economy.preferences);
    double welfare = 0.0;
    for (TypeIndex i = 1; i < static_cast<TypeIndex>(n.size()); ++i) {
      const FlatTaxChoice choice = isoelasticChoice(rate, grant, n[i], preferences);
      welfare = welfare + criterionValue(utility(choice.consumption, choice.hours, preferences),
                                         economy.welfare);
    }
    return welfare;
  }
  const double beta = economy.preferences.leisureWeight;
  const bool utilitarian = economy.welfare.criterion == WelfareCriterion::Utilitarian;
  const int typeCount = static_cast<int>(n.size()) - 1;
  double welfare = 0.0;
  for (TypeIndex i = 1; i <= typeCount; ++i) {
    const FlatTaxChoice choice = chooseUnderFlatTax(rate, grant, n[i], beta);
    if (utilitarian) {
      welfare = (welfare + std::log(choice.consumption)) + beta * std::log(1.0 - choice.hours);
    } else {
      const double u = std::log(choice.consumption) + beta * std::log(1.0 - choice.hours);
      welfare = welfare + criterionValue(u, economy.welfare);
    }
  }
  return welfare;
}

}  // namespace optimal_tax
