/*
 * Implements the social welfare criteria behind one interface, plus a running sum over types. Each
 * criterion supplies smooth terms for a utility, whether it sums over types, whether it is linear,
 * a description and a consumption-equivalent gain; makeSocialWelfare picks one from the options.
 * WelfareSum holds a criterion and an optional per-type weight table, and add, called type by
 * type, accumulates either the weighted sum of criterion values or, for a criterion that does not
 * sum, the least utility.
 */
#include "model/welfare_criterion.hpp"

#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "model/constants.hpp"

namespace optimal_tax {

namespace {

class Utilitarian : public SocialWelfare {
 public:
  // The three terms are W(u) and, as the inequality-averse case shows, its first and second
  // derivatives in u: here u, 1 and 0.
  SmoothTerms terms(double utility) const override { return SmoothTerms{utility, 1.0, 0.0}; }
  bool sumsOverTypes() const override { return true; }
  bool linear() const override { return true; }
  // Every utility rises by ln(1 + delta): delta = exp((W - W_flat) / S) - 1,
  // with expm1 keeping the digits of a small gain.
  std::optional<double> logConsumptionEquivalent(double welfare, double flatWelfare,
                                                 double weightSum) const override {
    return std::expm1((welfare - flatWelfare) / weightSum);
  }
  std::string description() const override { return "sum of utilities"; }
};

// Keeps the utilitarian terms and consumption equivalent; only the description differs, since the
// weights enter through WelfareSum's table.
class Weighted final : public Utilitarian {
 public:
  explicit Weighted(std::string source) : source_(std::move(source)) {}
  std::string description() const override {
    return "sum of utilities times the social weights " + source_;
  }

 private:
  std::string source_;  // where the weights come from, in words
};

// Where the weighted criterion's weights come from, in words.
std::string weightsSource(const WelfareOptions& options) {
  switch (options.weightsRule) {
    case WeightsRule::List:
      return "of welfare.weights";
    case WeightsRule::SkillPower: {
      char power[32];
      std::snprintf(power, sizeof power, "%g", options.weightsPower);
      return std::string("skill^") + power + " (welfare.weights_rule)";
    }
    case WeightsRule::Rank:
      return "falling with rank from 2 to 0 (welfare.weights_rule)";
  }
  return "";
}

class InequalityAverse final : public SocialWelfare {
 public:
  explicit InequalityAverse(double aversion) : aversion_(aversion) {}
  SmoothTerms terms(double utility) const override {
    // For aversion 1 and utility 0: weight 1, value -1, slope 1, curvature -1.
    const double weight = std::exp(-aversion_ * utility);
    return SmoothTerms{-weight / aversion_, weight, -aversion_ * weight};
  }
  bool sumsOverTypes() const override { return true; }
  bool linear() const override { return false; }
  // Every W(u) is multiplied by (1 + delta)^-eps: delta = (W / W_flat)^(-1/eps) - 1.
  // Both sums are negative: -exp(-eps u) / eps < 0.
  std::optional<double> logConsumptionEquivalent(double welfare, double flatWelfare,
                                                 double) const override {
    // The negated tests also turn away NaN sums; with both sums negative the ratio is positive, so
    // its log is defined.
    if (!(welfare < 0.0) || !(flatWelfare < 0.0)) {
      return std::nullopt;
    }
    // Example: welfare -0.5, flat -1, aversion 1 give -log 0.5 = 0.693, so delta = expm1(0.693) =
    // 1.
    return std::expm1(-std::log(welfare / flatWelfare) / aversion_);
  }
  std::string description() const override {
    char text[64];
    std::snprintf(text, sizeof text, "inequality-averse, aversion %g", aversion_);
    return text;
  }

 private:
  double aversion_;
};

class Maximin final : public SocialWelfare {
 public:
  SmoothTerms terms(double utility) const override { return SmoothTerms{utility, 1.0, 0.0}; }
  bool sumsOverTypes() const override { return false; }
  bool linear() const override { return true; }
  std::optional<double> logConsumptionEquivalent(double welfare, double flatWelfare,
                                                 double) const override {
    // Maximin welfare is one utility, so a rise of d in it is a consumption gain of exp(d) - 1,
    // with no weight sum dividing it.
    return std::expm1(welfare - flatWelfare);
  }
  std::string description() const override { return "maximin, the utility of the worst-off type"; }
};

}  // namespace

double SocialWelfare::value(double utility) const {
  // The infeasible marker is returned as is, never sent through terms.
  if (utility == kInfeasible) {
    return utility;
  }
  return terms(utility).value;
}

std::shared_ptr<const SocialWelfare> sumOfUtilities() {
  return std::make_shared<Utilitarian>();
}

std::shared_ptr<const SocialWelfare> makeSocialWelfare(const WelfareOptions& options) {
  switch (options.criterion) {
    case WelfareCriterion::Utilitarian:
      return sumOfUtilities();
    case WelfareCriterion::InequalityAverse:
      return std::make_shared<InequalityAverse>(options.aversion);
    case WelfareCriterion::Maximin:
      return std::make_shared<Maximin>();
    case WelfareCriterion::Weighted:
      return std::make_shared<Weighted>(weightsSource(options));
  }
  return nullptr;  // not reached: every criterion is a case above
}

WelfareSum::WelfareSum(const SocialWelfare& criterion, const PerType& weights)
    : criterion_(criterion),
      weights_(weights),
      least_(!criterion.sumsOverTypes()),
      value_(least_ ? std::numeric_limits<double>::infinity() : 0.0) {}

void WelfareSum::add(TypeIndex i, double utility) {
  if (least_) {
    // A NaN utility must not vanish from the minimum.
    value_ = utility < value_ || std::isnan(utility) ? utility : value_;
    return;
  }
  if (weights_.empty()) {
    // With no weight table every type counts with weight 1.
    value_ = value_ + criterion_.value(utility);
    return;
  }
  // A type of no social weight adds nothing, whatever its bundle.
  const double weight = weights_[static_cast<std::size_t>(i)];
  // Skipping rather than multiplying keeps a zero weight from turning an infinite criterion value
  // into NaN.
  if (weight != 0.0) {
    value_ = value_ + weight * criterion_.value(utility);
  }
}

}  // namespace optimal_tax
