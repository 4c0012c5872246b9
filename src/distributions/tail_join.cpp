#include "distributions/tail_join.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "distributions/bracketed_newton.hpp"

namespace optimal_tax {

namespace {

// Panels of the window: F is integrated over each by one 8-point rule.
constexpr int kPanels = 64;
// Newton steps on the cubic that starts the search for a quantile.
constexpr int kCubicSteps = 4;
constexpr int kMostNewtonSteps = 80;

// 8-point Gauss-Legendre nodes and weights on [-1, 1], by pairs +-node.
constexpr std::array<double, 4> kNodes = {0.1834346424956498, 0.5255324099163290,
                                          0.7966664774136267, 0.9602898564975363};
constexpr std::array<double, 4> kWeights = {0.3626837833783620, 0.3137066458778873,
                                            0.2223810344533745, 0.1012285362903763};

// 6t^5 - 15t^4 + 10t^3 on [0, 1], 0 below and 1 above.
double smoothstep(double t) {
  if (t <= 0.0) {
    return 0.0;
  }
  if (t >= 1.0) {
    return 1.0;
  }
  return t * t * t * (t * (6.0 * t - 15.0) + 10.0);
}

// sum over the 8 nodes of [from, to] of weight * g(node), times half the
// width: the rule's estimate of int g.
template <typename Integrand>
double gaussLegendre(double from, double to, Integrand g) {
  const double middle = 0.5 * (from + to);
  const double half = 0.5 * (to - from);
  double sum = 0.0;
  for (std::size_t k = 0; k < kNodes.size(); ++k) {
    sum += kWeights[k] * (g(middle - half * kNodes[k]) + g(middle + half * kNodes[k]));
  }
  return sum * half;
}

}  // namespace

TailJoin::TailJoin(Body body, double joinLogSkill, double tailIndex, double width)
    : body_(std::move(body)),
      index_(tailIndex),
      lo_(joinLogSkill - 0.5 * width),
      hi_(joinLogSkill + 0.5 * width),
      width_(width) {
  const auto step = [&](double x) { return smoothstep((x - lo_) / width_); };
  // Each panel's integral of the body's part and of the tail's part per
  // unit of its mass M: one pass over the body, which is costly to read.
  std::vector<double> bodyParts(kPanels);
  std::vector<double> tailParts(kPanels);
  double bodyPart = 0.0;
  double tailPart = 0.0;
  for (int k = 0; k < kPanels; ++k) {
    const auto panel = static_cast<std::size_t>(k);
    bodyParts[panel] = gaussLegendre(pointOf(k), pointOf(k + 1), [&](double x) {
      double cdf = 0.0;
      double pdf = 0.0;
      body_(x, cdf, pdf);
      return (1.0 - step(x)) * pdf;
    });
    tailParts[panel] = gaussLegendre(pointOf(k), pointOf(k + 1), [&](double x) {
      return step(x) * index_ * std::exp(-index_ * (x - hi_));
    });
    bodyPart += bodyParts[panel];
    tailPart += tailParts[panel];
  }
  double below = 0.0;
  double pdf = 0.0;
  body_(lo_, below, pdf);
  massAbove_ = (1.0 - below - bodyPart) / (1.0 + tailPart);
  cdf_.reserve(kPanels + 1);
  density_.reserve(kPanels + 1);
  cdf_.push_back(below);
  density_.push_back(density(lo_));
  for (int k = 0; k < kPanels; ++k) {
    const auto panel = static_cast<std::size_t>(k);
    cdf_.push_back(cdf_.back() + bodyParts[panel] + massAbove_ * tailParts[panel]);
    density_.push_back(density(pointOf(k + 1)));
  }
}

double TailJoin::pointOf(int k) const {
  return k == kPanels ? hi_ : lo_ + width_ * (static_cast<double>(k) / kPanels);
}

double TailJoin::density(double x) const {
  const double s = smoothstep((x - lo_) / width_);
  double cdf = 0.0;
  double pdf = 0.0;
  if (s < 1.0) {
    body_(x, cdf, pdf);
  }
  return (1.0 - s) * pdf + s * massAbove_ * index_ * std::exp(-index_ * (x - hi_));
}

double TailJoin::integral(double from, double to) const {
  return gaussLegendre(from, to, [&](double x) { return density(x); });
}

double TailJoin::logQuantile(double p, double upperTail) const {
  if (upperTail <= massAbove_ || p >= cdf_.back()) {
    return hi_ + std::log(massAbove_ / upperTail) / index_;
  }
  const auto after = std::upper_bound(cdf_.begin(), cdf_.end(), p);
  const auto k = static_cast<std::size_t>(
      std::clamp<std::ptrdiff_t>(std::distance(cdf_.begin(), after) - 1, 0, kPanels - 1));
  const double from = pointOf(static_cast<int>(k));
  const double to = pointOf(static_cast<int>(k) + 1);
  // A start from the cubic through F and its density at the panel's ends
  // (within about 1e-9 of the root), then Newton steps on F itself, held
  // within the panel.
  const double h = to - from;
  const double f0 = cdf_[k];
  const double f1 = cdf_[k + 1];
  const double d0 = h * density_[k];
  const double d1 = h * density_[k + 1];
  double t = f1 > f0 ? std::clamp((p - f0) / (f1 - f0), 0.0, 1.0) : 0.5;
  for (int step = 0; step < kCubicSteps; ++step) {
    const double t2 = t * t;
    const double t3 = t2 * t;
    const double cubic = (2.0 * t3 - 3.0 * t2 + 1.0) * f0 + (t3 - 2.0 * t2 + t) * d0 +
                         (-2.0 * t3 + 3.0 * t2) * f1 + (t3 - t2) * d1;
    const double slope = (6.0 * t2 - 6.0 * t) * f0 + (3.0 * t2 - 4.0 * t + 1.0) * d0 +
                         (-6.0 * t2 + 6.0 * t) * f1 + (3.0 * t2 - 2.0 * t) * d1;
    if (!(slope > 0.0)) {
      break;
    }
    t = std::clamp(t - (cubic - p) / slope, 0.0, 1.0);
  }
  return bracketedNewtonRoot(from, to, from + h * t, false, kMostNewtonSteps,
                             [&](double x, double& gap, double& slope) {
                               gap = cdf_[k] + integral(from, x) - p;
                               slope = density(x);
                             });
}

double sharpJoinJump(double bodyDensity, double tailIndex, double tailFrom) {
  return tailIndex * (1.0 - tailFrom) / bodyDensity - 1.0;
}

}  // namespace optimal_tax
