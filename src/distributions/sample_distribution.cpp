#include "distributions/sample_distribution.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace optimal_tax {

namespace {

// Kernels further than this many bandwidths away are 0 or 1 to the last bit.
constexpr double kKernelReach = 9.0;
constexpr int kMostNewtonSteps = 200;

double effectiveSize(const std::vector<double>& weights, std::size_t from) {
  double sum = 0.0;
  double squares = 0.0;
  for (std::size_t k = from; k < weights.size(); ++k) {
    sum += weights[k];
    squares += weights[k] * weights[k];
  }
  return squares > 0.0 ? sum * sum / squares : 0.0;
}

// The weighted quantile of rising values: the least value whose cumulative
// weight reaches p times the total.
double weightedQuantile(const std::vector<double>& values, const std::vector<double>& cumulative,
                        double p) {
  const double target = p * cumulative.back();
  const auto at = std::lower_bound(cumulative.begin(), cumulative.end(), target);
  const std::size_t k = at == cumulative.end() ? values.size() - 1 : at - cumulative.begin();
  return values[k];
}

}  // namespace

double SampleDistribution::silvermanBandwidth(const std::vector<double>& logSkills,
                                              const std::vector<double>& weights) {
  double total = 0.0;
  double sum = 0.0;
  for (std::size_t k = 0; k < logSkills.size(); ++k) {
    total += weights[k];
    sum += weights[k] * logSkills[k];
  }
  const double mean = sum / total;
  double squares = 0.0;
  std::vector<double> cumulative(weights.size());
  double running = 0.0;
  for (std::size_t k = 0; k < logSkills.size(); ++k) {
    const double d = logSkills[k] - mean;
    squares += weights[k] * d * d;
    running += weights[k];
    cumulative[k] = running;
  }
  const double sd = std::sqrt(squares / total);
  const double iqr =
      weightedQuantile(logSkills, cumulative, 0.75) - weightedQuantile(logSkills, cumulative, 0.25);
  const double spread = iqr > 0.0 ? std::min(sd, iqr / 1.349) : sd;
  return 0.9 * spread * std::pow(effectiveSize(weights, 0), -0.2);
}

SampleDistribution::SampleDistribution(const std::vector<double>& skills,
                                       const std::vector<double>& weights, double bandwidth,
                                       double tailFrom)
    : skills_(skills), weights_(weights), tailFrom_(tailFrom) {
  logSkills_.reserve(skills_.size());
  cumulative_.reserve(skills_.size());
  for (std::size_t k = 0; k < skills_.size(); ++k) {
    logSkills_.push_back(std::log(skills_[k]));
    total_ += weights_[k];
    cumulative_.push_back(total_);
  }
  bandwidth_ = bandwidth < 0.0 ? silvermanBandwidth(logSkills_, weights_) : bandwidth;
  if (tailFrom_ > 0.0) {
    const double u = bodyQuantile(tailFrom_);
    tail_.threshold = u;
    const auto above = std::upper_bound(skills_.begin(), skills_.end(), u);
    const std::size_t first = static_cast<std::size_t>(above - skills_.begin());
    double weight = 0.0;
    double logExcess = 0.0;
    for (std::size_t k = first; k < skills_.size(); ++k) {
      weight += weights_[k];
      logExcess += weights_[k] * (logSkills_[k] - std::log(u));
    }
    tail_.rows = static_cast<long>(skills_.size() - first);
    if (tail_.rows > 0 && logExcess > 0.0) {
      tail_.index = weight / logExcess;
      tail_.standardError = tail_.index / std::sqrt(effectiveSize(weights_, first));
    }
  }
}

double SampleDistribution::rawQuantile(double p) const {
  return weightedQuantile(skills_, cumulative_, p);
}

void SampleDistribution::smoothDistribution(double x, double& cdf, double& pdf) const {
  const double h = bandwidth_;
  const auto from = std::lower_bound(logSkills_.begin(), logSkills_.end(), x - kKernelReach * h);
  const auto to = std::upper_bound(logSkills_.begin(), logSkills_.end(), x + kKernelReach * h);
  const std::size_t first = static_cast<std::size_t>(from - logSkills_.begin());
  const std::size_t last = static_cast<std::size_t>(to - logSkills_.begin());
  double below = first > 0 ? cumulative_[first - 1] : 0.0;  // kernels wholly below x
  double density = 0.0;
  for (std::size_t k = first; k < last; ++k) {
    const double z = (x - logSkills_[k]) / h;
    below += weights_[k] * 0.5 * std::erfc(-z / std::numbers::sqrt2);
    density += weights_[k] * std::exp(-0.5 * z * z);
  }
  cdf = below / total_;
  pdf = density / (total_ * h * std::sqrt(2.0 * std::numbers::pi));
}

double SampleDistribution::smoothQuantile(double p) const {
  const double h = bandwidth_;
  double lo = logSkills_.front() - kKernelReach * h;
  double hi = logSkills_.back() + kKernelReach * h;
  double x = std::log(rawQuantile(p));
  for (int step = 0; step < kMostNewtonSteps; ++step) {
    double cdf = 0.0;
    double pdf = 0.0;
    smoothDistribution(x, cdf, pdf);
    if (cdf == p) {
      return std::exp(x);
    }
    (cdf < p ? lo : hi) = x;
    double next = pdf > 0.0 ? x - (cdf - p) / pdf : 0.5 * (lo + hi);
    if (!(next > lo && next < hi)) {
      next = 0.5 * (lo + hi);  // Newton left the bracket: halve it instead
    }
    if (next == x || !(std::nextafter(lo, hi) < hi)) {
      return std::exp(next);
    }
    x = next;
  }
  return std::exp(x);
}

double SampleDistribution::bodyQuantile(double p) const {
  return bandwidth_ > 0.0 ? smoothQuantile(p) : rawQuantile(p);
}

double SampleDistribution::quantile(double p) const {
  if (!hasTail() || !tailFitted() || !(p > tailFrom_)) {
    return bodyQuantile(p);
  }
  return tail_.threshold * std::pow((1.0 - tailFrom_) / (1.0 - p), 1.0 / tail_.index);
}

double SampleDistribution::bandSkill(int i, int typeCount) const {
  const double midpoint = static_cast<double>(2L * i - 1) / static_cast<double>(2L * typeCount);
  if (!hasTail() || !tailFitted() || !(midpoint > tailFrom_)) {
    return bodyQuantile(midpoint);
  }
  const double upperTail =
      static_cast<double>(2L * (typeCount - i) + 1) / static_cast<double>(2L * typeCount);
  return tail_.threshold * std::pow((1.0 - tailFrom_) / upperTail, 1.0 / tail_.index);
}

}  // namespace optimal_tax
