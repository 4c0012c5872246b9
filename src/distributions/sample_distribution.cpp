/*
 * Builds a weighted sample's log-skill distribution. The constructor takes logs and running
 * weights, chooses a bandwidth, and bins the rows for the smoothed body. It then fits the Hill
 * tail above the body's p0 quantile and, when asked, builds a TailJoin over the smoothed body. The
 * join calls smoothDistribution through a pointer to this object, so bins and tail must be ready
 * before it is built, and copying is deleted. Queries pass through inTail to tailSkill or
 * bodyQuantile; the latter is the raw weighted quantile or a bracketed Newton search on the binned
 * kernel sum.
 */
#include "distributions/sample_distribution.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "distributions/bracketed_newton.hpp"

namespace optimal_tax {

namespace {

// Kernels further than this many bandwidths away are 0 or 1 to the last bit.
constexpr double kKernelReach = 9.0;
// This is a cap on the steps, not the stopping test.
constexpr int kMostNewtonSteps = 200;
// Bins per bandwidth, and the moments each keeps: with rows at most 1/32 of
// a bandwidth from their bin's centre, the eighth term is below 1e-16.
constexpr double kBinsPerBandwidth = 16.0;
// Must equal the 8 of binMoments_'s arrays and of kSignOverFactorial.
constexpr int kMoments = 8;

// (sum w)^2 / sum w^2 over rows from `from` on. Four rows of weight 2 give 64 / 16 = 4, the row
// count; no rows give 0.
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
  // lower_bound finds the first cumulative weight reaching the target. Weights 1, 1, 2 (cumulative
  // 1, 2, 4) at p = 0.5 give target 2, which picks the second value.
  const double target = p * cumulative.back();
  const auto at = std::lower_bound(cumulative.begin(), cumulative.end(), target);
  // If rounding leaves the target above the last entry, the top value is taken.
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
  // The mean must come first, so a second pass gathers the variance and the running weights the
  // quartiles need.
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
  // Ties can make the IQR 0, and then sd alone is used. For example, sd 0.8 and IQR 0.9 give
  // spread 0.667; with n_eff 1000 (factor 0.251), h is about 0.151.
  const double spread = iqr > 0.0 ? std::min(sd, iqr / 1.349) : sd;
  return 0.9 * spread * std::pow(effectiveSize(weights, 0), -0.2);
}

SampleDistribution::SampleDistribution(const std::vector<double>& skills,
                                       const std::vector<double>& weights, double bandwidth,
                                       double tailFrom, double joinWidth)
    : skills_(skills), weights_(weights), tailFrom_(tailFrom) {
  // total_ ends as the sum of all weights, and cumulative_ as its running sums.
  logSkills_.reserve(skills_.size());
  cumulative_.reserve(skills_.size());
  for (std::size_t k = 0; k < skills_.size(); ++k) {
    logSkills_.push_back(std::log(skills_[k]));
    total_ += weights_[k];
    cumulative_.push_back(total_);
  }
  // Negative means Silverman's rule. Zero keeps the body raw and builds no bins, so
  // smoothDistribution is never reached.
  bandwidth_ = bandwidth < 0.0 ? silvermanBandwidth(logSkills_, weights_) : bandwidth;
  if (bandwidth_ > 0.0) {
    buildBins();
  }
  if (tailFrom_ > 0.0) {
    // The threshold is the body's own p0 skill, smoothed or raw.
    const double u = bodyQuantile(tailFrom_);
    tail_.threshold = u;
    // upper_bound leaves out rows equal to u, so only rows strictly above it enter the fit.
    const auto above = std::upper_bound(skills_.begin(), skills_.end(), u);
    const std::size_t first = static_cast<std::size_t>(above - skills_.begin());
    double weight = 0.0;
    double logExcess = 0.0;
    for (std::size_t k = first; k < skills_.size(); ++k) {
      weight += weights_[k];
      logExcess += weights_[k] * (logSkills_[k] - std::log(u));
    }
    tail_.rows = static_cast<long>(skills_.size() - first);
    // With no rows above u, or no log excess, the index stays 0. tailFitted() is then false, and
    // every quantile comes from the body.
    if (tail_.rows > 0 && logExcess > 0.0) {
      // For example, two unit-weight rows with ln(x/u) of 0.5 and 1.5 give a = 2 / 2 = 1 and a
      // standard error of 1/sqrt 2, about 0.707.
      tail_.index = weight / logExcess;
      tail_.standardError = tail_.index / std::sqrt(effectiveSize(weights_, first));
    }
  }
  if (tailFitted() && bandwidth_ > 0.0 && joinWidth > 0.0) {
    // The lambda captures this, so the bins must already exist and the object must not move.
    join_.emplace([this](double x, double& cdf, double& pdf) { smoothDistribution(x, cdf, pdf); },
                  std::log(tail_.threshold), tail_.index, joinWidth);
  }
}

std::optional<double> SampleDistribution::joinJump() const {
  // Without a density (raw body), a fit, or with a smooth join there is no jump to report.
  if (!tailFitted() || !(bandwidth_ > 0.0) || join_) {
    return std::nullopt;
  }
  double cdf = 0.0;
  double pdf = 0.0;
  smoothDistribution(std::log(tail_.threshold), cdf, pdf);
  return sharpJoinJump(pdf, tail_.index, tailFrom_);
}

bool SampleDistribution::inTail(double p) const {
  if (!hasTail() || !tailFitted()) {
    return false;
  }
  return join_ ? p >= join_->windowStart() : p > tailFrom_;
}

double SampleDistribution::tailSkill(double p, double upperTail) const {
  if (join_) {
    return std::exp(join_->logQuantile(p, upperTail));
  }
  // For example, p0 = 0.9, upperTail = 0.01 and a = 2 give u * 10^(1/2), about 3.16 u.
  return tail_.threshold * std::pow((1.0 - tailFrom_) / upperTail, 1.0 / tail_.index);
}

double SampleDistribution::rawQuantile(double p) const {
  return weightedQuantile(skills_, cumulative_, p);
}

void SampleDistribution::buildBins() {
  const double h = bandwidth_;
  const double width = h / kBinsPerBandwidth;
  // Bins step by h/16 from the lowest log skill. Because rows rise, a new bin opens only when the
  // bin number changes, so only occupied bins are stored and centres rise. The first row's bin is
  // 0, so -1 always opens it.
  const double origin = logSkills_.front();
  double current = -1.0;
  for (std::size_t j = 0; j < logSkills_.size(); ++j) {
    const double bin = std::floor((logSkills_[j] - origin) / width);
    if (bin != current) {
      binCentres_.push_back(origin + (bin + 0.5) * width);
      binMoments_.push_back({});
      current = bin;
    }
    // A row lies within half a bin of its centre, so |u| <= 1/32. Moment k gathers w u^k.
    const double u = (logSkills_[j] - binCentres_.back()) / h;
    double term = weights_[j];
    for (int k = 0; k < kMoments; ++k) {
      binMoments_.back()[static_cast<std::size_t>(k)] += term;
      term *= u;
    }
  }
  // Each bin's weight is its zeroth moment.
  double running = 0.0;
  for (const auto& moments : binMoments_) {
    running += moments[0];
    binCumulative_.push_back(running);
  }
}

void SampleDistribution::smoothDistribution(double x, double& cdf, double& pdf) const {
  const double h = bandwidth_;
  // Reach is measured to bin centres, so one bin width is added to cover rows lying off their
  // centre.
  const double reach = kKernelReach * h + h / kBinsPerBandwidth;
  const auto from = std::lower_bound(binCentres_.begin(), binCentres_.end(), x - reach);
  const auto to = std::upper_bound(binCentres_.begin(), binCentres_.end(), x + reach);
  const std::size_t first = static_cast<std::size_t>(from - binCentres_.begin());
  const std::size_t last = static_cast<std::size_t>(to - binCentres_.begin());
  // (-1)^k / k!, the expansion's coefficients.
  static constexpr std::array<double, kMoments> kSignOverFactorial = {
      1.0, -1.0, 1.0 / 2, -1.0 / 6, 1.0 / 24, -1.0 / 120, 1.0 / 720, -1.0 / 5040};
  // Bins wholly below the window count at full weight, since their kernels are 1 there. Bins above
  // it are 0 and skipped.
  double below = first > 0 ? binCumulative_[first - 1] : 0.0;  // bins wholly below x
  double density = 0.0;
  for (std::size_t b = first; b < last; ++b) {
    const double t = (x - binCentres_[b]) / h;
    const double phi = std::exp(-0.5 * t * t) / std::sqrt(2.0 * std::numbers::pi);
    // Phi^(k): Phi itself, then (-1)^(k-1) He_{k-1}(t) phi, with the
    // Hermite polynomials He_0 = 1, He_1 = t, He_{n+1} = t He_n - n He_{n-1}.
    std::array<double, kMoments + 1> derivative{};
    // derivative[k] is Phi's k-th derivative at t, e.g. phi for k = 1, -t phi for k = 2, (t^2 - 1)
    // phi for k = 3.
    derivative[0] = 0.5 * std::erfc(-t / std::numbers::sqrt2);
    double hermite = 1.0;
    double hermiteBefore = 0.0;
    for (int k = 1; k <= kMoments; ++k) {
      derivative[static_cast<std::size_t>(k)] = (k % 2 == 1 ? 1.0 : -1.0) * hermite * phi;
      const double next = t * hermite - (k - 1) * hermiteBefore;
      hermiteBefore = hermite;
      hermite = next;
    }
    const auto& m = binMoments_[b];
    for (std::size_t k = 0; k < static_cast<std::size_t>(kMoments); ++k) {
      // This Taylor-expands Phi(t - u) in u. The density takes one more derivative, which is why
      // the array holds kMoments + 1 entries.
      below += m[k] * kSignOverFactorial[k] * derivative[k];
      density += m[k] * kSignOverFactorial[k] * derivative[k + 1];
    }
  }
  cdf = below / total_;
  // Dividing by h turns the density per bandwidth into a density of log skill.
  pdf = density / (total_ * h);
}

double SampleDistribution::smoothLogQuantile(double p, double start) const {
  const double h = bandwidth_;
  const double reach = kKernelReach * h + h / kBinsPerBandwidth;
  const bool known = !std::isnan(start);
  // With no start, the bracket spans all rows plus the reach, where F is 0 and 1 to the last bit,
  // and the first trial is the log of the raw quantile.
  const double lo = known ? start : logSkills_.front() - reach;
  const double hi = logSkills_.back() + reach;
  const double x = known ? start : std::log(rawQuantile(p));
  return bracketedNewtonRoot(lo, hi, x, known, kMostNewtonSteps,
                             [&](double at, double& gap, double& slope) {
                               double cdf = 0.0;
                               smoothDistribution(at, cdf, slope);
                               // F - p rises with x. The slope is the density from the same call.
                               gap = cdf - p;
                             });
}

double SampleDistribution::bodyQuantile(double p) const {
  // NaN tells smoothLogQuantile that no start is known.
  return bandwidth_ > 0.0 ? std::exp(smoothLogQuantile(p, std::nan(""))) : rawQuantile(p);
}

double SampleDistribution::quantile(double p) const {
  // Here 1 - p is rounded from p, unlike bandSkill's upper tail, which is built from whole
  // numbers.
  return inTail(p) ? tailSkill(p, 1.0 - p) : bodyQuantile(p);
}

double SampleDistribution::bandSkill(int i, int typeCount) const {
  const double midpoint = static_cast<double>(2L * i - 1) / static_cast<double>(2L * typeCount);
  if (!inTail(midpoint)) {
    return bodyQuantile(midpoint);
  }
  const double upperTail =
      static_cast<double>(2L * (typeCount - i) + 1) / static_cast<double>(2L * typeCount);
  return tailSkill(midpoint, upperTail);
}

std::vector<double> SampleDistribution::bandSkills(int typeCount) const {
  std::vector<double> skills(static_cast<std::size_t>(typeCount));
  // Midpoints rise, so each smoothed type's root starts the next type's search. For N = 4, the
  // midpoints are 1/8, 3/8, 5/8 and 7/8.
  double below = std::nan("");  // the log skill of the type below, where F < p
  for (int i = 1; i <= typeCount; ++i) {
    const double midpoint = static_cast<double>(2L * i - 1) / static_cast<double>(2L * typeCount);
    const bool inBody = !inTail(midpoint);
    // Raw bodies and tail types go through bandSkill, leaving the carried start unchanged.
    if (inBody && bandwidth_ > 0.0) {
      below = smoothLogQuantile(midpoint, below);
      skills[static_cast<std::size_t>(i - 1)] = std::exp(below);
    } else {
      skills[static_cast<std::size_t>(i - 1)] = bandSkill(i, typeCount);
    }
  }
  return skills;
}

}  // namespace optimal_tax
