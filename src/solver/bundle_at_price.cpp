#include "solver/bundle_at_price.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace optimal_tax {

namespace {

constexpr double kLastPlaces = 4.0 * std::numeric_limits<double>::epsilon();
constexpr int kNewtonSteps = 200;

// phi(c, z) = u(c, z) - r (c - z).
double priced(const UtilityTerms& u, double r, double c, double z) {
  return u.value - r * (c - z);
}

// The Newton step on the variables off their bounds: H d = -g for the free
// ones. Where H is not negative definite there (u flat in some direction at
// this point, as hours' disutility is at zero hours when its elasticity is
// below one), H - tau I with the least tau of 1e-12, 1e-10, ... times the
// gradient's size that is (shifted then says so): a step along the gradient
// in the flat direction, which the line search shortens. False where none
// is finite.
bool newtonStep(const UtilityTerms& u, double gc, double gz, bool cFree, bool zFree, double& dc,
                double& dz, bool& shifted) {
  const double size = std::fabs(gc) + std::fabs(gz) + std::fabs(u.dcc) + std::fabs(u.dzz);
  for (int attempt = 0; attempt <= 7; ++attempt) {
    const double tau = attempt == 0 ? 0.0 : 1e-12 * size * std::pow(100.0, attempt - 1);
    const double hcc = u.dcc - tau;
    const double hzz = u.dzz - tau;
    dc = 0.0;
    dz = 0.0;
    if (cFree && zFree) {
      const double det = hcc * hzz - u.dcz * u.dcz;
      if (!(hcc < 0.0) || !(det > 0.0)) {
        continue;
      }
      dc = (-gc * hzz + gz * u.dcz) / det;
      dz = (-gz * hcc + gc * u.dcz) / det;
    } else if (cFree) {
      if (!(hcc < 0.0)) {
        continue;
      }
      dc = -gc / hcc;
    } else if (zFree) {
      if (!(hzz < 0.0)) {
        continue;
      }
      dz = -gz / hzz;
    }
    shifted = tau > 0.0;
    return std::isfinite(dc) && std::isfinite(dz);
  }
  return false;
}

}  // namespace

// Maximises phi over the box from (c, z), inside the preferences' domain:
// Newton's method on the variables not held at a bound by a gradient that
// points out of the box, a step halved until it raises phi and stays in the
// domain. u is concave, so where no free variable is left to move the point
// is the maximum. Once a step moves each variable by no more than a few
// units in the last place the point is the maximum to rounding.
bool bestBundleAtPrice(const Preferences& preferences, double n, double r, const BundleBox& box,
                       double& c, double& z) {
  UtilityTerms u{};
  if (!preferences.utilityTerms(c, z, n, u)) {
    return false;
  }
  for (int step = 0; step < kNewtonSteps; ++step) {
    const double gc = u.dc - r;
    const double gz = u.dz + r;
    const bool cFree = !(c <= box.cLow && gc <= 0.0);
    const bool zFree =
        box.zLow < box.zHigh && !(z <= box.zLow && gz <= 0.0) && !(z >= box.zHigh && gz >= 0.0);
    if (!cFree && !zFree) {
      return true;
    }
    double dc = 0.0;
    double dz = 0.0;
    bool shifted = false;
    if (!newtonStep(u, gc, gz, cFree, zFree, dc, dz, shifted)) {
      return false;
    }
    // phi's rounding: a step that changes phi by less is not judged by it.
    // Its scale is that of the terms it adds up (and at least one: the parts
    // of u can cancel to a small value whose rounding is theirs). The last
    // step is a Newton step (not shifted) whose predicted gain g.d is below
    // that rounding: taken, it leaves the point at the maximum to rounding,
    // as Newton's method converges quadratically. A shifted step never is:
    // it is small wherever phi runs on without a maximum.
    const double before = priced(u, r, c, z);
    const double rounding =
        kLastPlaces * (1.0 + std::fabs(u.value) + std::fabs(r * c) + std::fabs(r * z));
    const bool last = !shifted && gc * dc + gz * dz <= rounding;
    UtilityTerms next{};
    double length = 1.0;
    for (;; length *= 0.5) {
      if (length < 1e-30) {
        return false;
      }
      const double cNext = std::max(c + length * dc, box.cLow);
      const double zNext = std::clamp(z + length * dz, box.zLow, box.zHigh);
      if (preferences.utilityTerms(cNext, zNext, n, next) &&
          (last || priced(next, r, cNext, zNext) >= before - rounding)) {
        c = cNext;
        z = zNext;
        u = next;
        break;
      }
    }
    if (last) {
      return true;
    }
  }
  return false;
}

}  // namespace optimal_tax
