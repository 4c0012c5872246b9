// How much a type's utility counts in the government's objective: one type,
// SocialWelfare, that every stage calls.
//
//   utilitarian:        W(u) = u
//   inequality-averse:  W(u) = -exp(-eps u) / eps,  eps > 0
//   weighted:           W(u) = u, times the type's social weight
//   maximin:            no sum: the least utility of any type
//
// The second is concave in u, so a unit of utility is worth more to a
// worse-off type (W'(u) = exp(-eps u)); as eps -> 0 it ranks schedules as the
// utilitarian sum does, and as eps grows it comes to rank them as maximin
// does. An infeasible bundle (u = kInfeasible) stays kInfeasible under
// every criterion. Incentive checks never use W: they compare a type's own
// utilities. The weights of the sum (masses, social weights) are the
// welfare weights of model/type_masses.hpp, not part of W.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "model/economy.hpp"
#include "model/power_utility.hpp"
#include "model/tables.hpp"

namespace optimal_tax {

class SocialWelfare {
 public:
  virtual ~SocialWelfare() = default;

  // W(u) with W' and W'' at a finite utility.
  virtual SmoothTerms terms(double utility) const = 0;
  // W of a bundle's utility: kInfeasible stays kInfeasible.
  double value(double utility) const;
  // False for maximin, whose value is the least utility, no sum.
  virtual bool sumsOverTypes() const = 0;
  // Whether W(u) = u, so that a sum of W adds utilities themselves.
  virtual bool linear() const = 0;
  // The consumption equivalent delta of welfare W over the flat tax's
  // W_flat where consumption enters utility as ln c (S the sum of the
  // welfare weights); none where the two cannot be compared.
  virtual std::optional<double> logConsumptionEquivalent(double welfare, double flatWelfare,
                                                         double weightSum) const = 0;
  // What the government maximises, in words for the summary.
  virtual std::string description() const = 0;
};

// The criterion of the options, built once and shared.
std::shared_ptr<const SocialWelfare> makeSocialWelfare(const WelfareOptions& options);
// The utilitarian criterion, the built-in economy's.
std::shared_ptr<const SocialWelfare> sumOfUtilities();

// The criterion over the types, taken in type order: the weighted sum
// W = W + w_i W(u_i) (w_i the type's welfare weight, model/type_masses.hpp,
// exactly W + W(u_i) when the weights are empty), or for maximin the least
// u_i.
class WelfareSum {
 public:
  WelfareSum(const SocialWelfare& criterion, const PerType& weights);
  void add(TypeIndex i, double utility);
  double value() const { return value_; }

 private:
  const SocialWelfare& criterion_;
  const PerType& weights_;
  bool least_;
  double value_;
};

}  // namespace optimal_tax
