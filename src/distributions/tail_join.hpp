// A Pareto upper tail joined to a body of log skill x = ln n with a density
// that stays continuous.
//
// Spliced sharply at the body's p0 quantile x0, the density of log skill
// jumps from the body's b(x0) to the tail's a (1 - p0): for a log-normal of
// sigma 0.39 and a tail of index 1.6 from p0 = 0.99, down by 77 %. Every
// figure that reads the density (implied weights, the rates an optimum sets
// near the join) then has a spike there that no population has. Over a
// window [x0 - w/2, x0 + w/2] the density passes instead from the body's to
// the tail's,
//
//     f(x) = (1 - s(x)) b(x) + s(x) M a e^(-a (x - x1)),   x1 = x0 + w/2,
//
// s the quintic smoothstep 6t^5 - 15t^4 + 10t^3 of t = (x - x0)/w + 1/2
// (zero with its first two derivatives at the window's ends), below it the
// body alone and above it the tail alone, 1 - F(x) = M e^(-a (x - x1)). The
// tail's mass above x1, M, is what keeps the total at one,
//
//     M = (1 - B(x0 - w/2) - int (1 - s) b) / (1 + int s a e^(-a (x - x1))),
//
// so the tail holds slightly more or less than 1 - p0 above x0; its index is
// a throughout. F in the window is integrated by 8-point Gauss-Legendre on
// 64 panels (to the last places: the integrand is smooth); a quantile
// starts from the cubic through F and the density at its panel's ends and
// ends with Newton steps on F itself, integrated from the panel's start, so
// that the body (costly to read for a smoothed sample) is read a few dozen
// times a quantile.
#pragma once

#include <array>
#include <functional>
#include <vector>

namespace optimal_tax {

class TailJoin {
 public:
  // The body's distribution of log skill: its F and density at x.
  using Body = std::function<void(double x, double& cdf, double& pdf)>;

  // joinLogSkill x0 = the body's p0 quantile; width w > 0.
  TailJoin(Body body, double joinLogSkill, double tailIndex, double width);

  // Below this probability the body's own quantile holds.
  double windowStart() const { return cdf_.front(); }
  // The log skill at probability p, with q = 1 - p taken exactly where p
  // lies above the window; p at or above windowStart().
  double logQuantile(double p, double upperTail) const;
  // The tail's mass above the window, M.
  double massAboveWindow() const { return massAbove_; }

 private:
  double density(double x) const;
  // The log skill of panel k's start (k = 0..panels, the last the window's end).
  double pointOf(int k) const;
  // int f over [from, to], within one panel, by one 8-point rule.
  double integral(double from, double to) const;

  Body body_;
  double index_;
  double lo_;
  double hi_;
  double width_;
  double massAbove_ = 0.0;
  std::vector<double> cdf_;      // F at each panel's start, and at the window's end
  std::vector<double> density_;  // the density there
};

// How far the density of log skill jumps where a tail of index a holding
// 1 - p0 is spliced sharply onto a body of density b(x0) there: the
// tail's a (1 - p0) over b(x0), less 1.
double sharpJoinJump(double bodyDensity, double tailIndex, double tailFrom);

}  // namespace optimal_tax
