// The distribution of log skill a weighted sample stands for, raw or
// smoothed, with a Pareto tail fitted to its top where one is asked for.
//
// Raw, the quantile of p is the least sample skill whose cumulative weight
// reaches p times the total. Smoothed, it is the exact quantile of a
// Gaussian kernel density of log skill,
//
//     F(x) = sum_j w_j Phi((x - x_j) / h) / sum_j w_j,
//
// found by safeguarded Newton steps on F(x) = p, each type's from the one
// below it. Kernels more than 9 bandwidths away are 0 or 1 to the last bit
// and skipped; the rest are summed bin by bin: the rows of a bin of width
// h/16 about its centre c enter through their weighted moments
// m_k = sum w ((x_j - c)/h)^k, and
//     sum_j w_j Phi(t - u_j) = sum_k m_k (-1)^k / k! Phi^(k)(t),  t = (x - c)/h,
// whose eight terms leave out less than 1e-16 (|u| <= 1/32), so that a
// value of F costs a few hundred bins whatever the number of rows. The
// bandwidth h
// is Silverman's rule of thumb unless one is given,
//
//     h = 0.9 min(sd, IQR / 1.349) n_eff^(-1/5),  n_eff = (sum w)^2 / sum w^2,
//
// with the weighted standard deviation and interquartile range of log skill
// and the sample's effective size (n_eff = n for equal weights).
//
// The tail: above the body's p0 quantile u, skills follow
// n(p) = u ((1 - p0) / (1 - p))^(1/a), the index a by the weighted Hill
// estimator over the sample skills above u,
//
//     a = W / sum_{x_j > u} w_j ln(x_j / u),   W = sum_{x_j > u} w_j,
//
// with standard error a / sqrt(k_eff), k_eff the effective size of the rows
// above u. With a smoothed body and a join width w > 0 the density passes
// smoothly from the body's to the tail's over a window of w in log skill
// about ln u (distributions/tail_join.hpp); a raw body has no density to
// join and meets its tail sharply.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "distributions/tail_join.hpp"

namespace optimal_tax {

struct TailFit {
  double index = 0.0;
  double standardError = 0.0;
  double threshold = 0.0;  // u, the skill where the tail starts
  long rows = 0;           // sample skills above it
};

class SampleDistribution {
 public:
  // skills rising and positive, weights positive. bandwidth: 0 for the raw
  // sample, a positive h to smooth with, or negative for Silverman's rule.
  // tailFrom: 0 for no tail, p0 in (0, 1) otherwise; joinWidth: 0 for a
  // sharp join.
  SampleDistribution(const std::vector<double>& skills, const std::vector<double>& weights,
                     double bandwidth, double tailFrom, double joinWidth);
  // The join reads this object's body: it stays where it was built.
  SampleDistribution(const SampleDistribution&) = delete;
  SampleDistribution& operator=(const SampleDistribution&) = delete;

  // The skill at probability p in (0, 1).
  double quantile(double p) const;
  // The skill of type i of typeCount, at its band's midpoint (2i - 1)/2N,
  // the tail's 1 - p taken from whole numbers.
  double bandSkill(int i, int typeCount) const;
  // Every type's, n[0] for type 1; the same as bandSkill, found in order.
  std::vector<double> bandSkills(int typeCount) const;
  double bandwidth() const { return bandwidth_; }  // 0 when raw
  const TailFit& tail() const { return tail_; }
  bool hasTail() const { return tailFrom_ > 0.0; }
  // Whether the tail fit found rows above its threshold to fit.
  bool tailFitted() const { return tail_.rows > 0 && tail_.index > 0.0; }
  // How far the density jumps where a smoothed body meets its tail sharply
  // (the tail's over the body's, less 1); none where it is joined smoothly,
  // or the body is raw, or there is no tail.
  std::optional<double> joinJump() const;

  // Silverman's bandwidth for log skills with these weights.
  static double silvermanBandwidth(const std::vector<double>& logSkills,
                                   const std::vector<double>& weights);

 private:
  double bodyQuantile(double p) const;
  // Whether p lies where the tail (or the window) takes over.
  bool inTail(double p) const;
  // The skill at p, 1 - p = upperTail, where inTail(p).
  double tailSkill(double p, double upperTail) const;
  double rawQuantile(double p) const;
  // The log skill where F = p, searched from x (a log skill where F < p,
  // or NaN for none known).
  double smoothLogQuantile(double p, double below) const;
  // F and its density at log skill x.
  void smoothDistribution(double x, double& cdf, double& pdf) const;
  void buildBins();

  std::vector<double> skills_;
  std::vector<double> logSkills_;
  std::vector<double> weights_;
  std::vector<double> cumulative_;  // weight up to and including each skill
  double total_ = 0.0;
  double bandwidth_ = 0.0;
  double tailFrom_ = 0.0;
  TailFit tail_;
  std::optional<TailJoin> join_;
  // The kernel's bins: centres, rising, and the moments of their rows.
  std::vector<double> binCentres_;
  std::vector<std::array<double, 8>> binMoments_;
  std::vector<double> binCumulative_;  // weight up to and including each bin
};

}  // namespace optimal_tax
