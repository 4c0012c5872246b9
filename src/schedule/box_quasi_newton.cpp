#include "schedule/box_quasi_newton.hpp"

#include <algorithm>
#include <cmath>

namespace optimal_tax {

namespace {

using Matrix = std::vector<std::vector<double>>;

Matrix identity(std::size_t d, double scale) {
  Matrix h(d, std::vector<double>(d, 0.0));
  for (std::size_t k = 0; k < d; ++k) {
    h[k][k] = scale;
  }
  return h;
}

double dot(const std::vector<double>& a, const std::vector<double>& b) {
  double sum = 0.0;
  for (std::size_t k = 0; k < a.size(); ++k) {
    sum += a[k] * b[k];
  }
  return sum;
}

std::vector<double> times(const Matrix& h, const std::vector<double>& v) {
  std::vector<double> out(v.size(), 0.0);
  for (std::size_t i = 0; i < v.size(); ++i) {
    out[i] = dot(h[i], v);
  }
  return out;
}

// Whether coordinate k sits at a bound the direction pushes it out of.
bool pinned(const std::vector<double>& x, const std::vector<double>& direction, std::size_t k) {
  return (x[k] <= 0.0 && direction[k] < 0.0) || (x[k] >= 1.0 && direction[k] > 0.0);
}

// The BFGS update of the inverse for an ascent: with s the step and y the
// change of the gradient of -value (so s.y > 0 where the value is
// concave along s), H <- (I - r s y') H (I - r y s') + r s s', r = 1 / s.y.
void update(Matrix& h, const std::vector<double>& s, const std::vector<double>& y) {
  const double sy = dot(s, y);
  if (!(sy > 0.0) || !std::isfinite(sy)) {
    return;
  }
  const double r = 1.0 / sy;
  const std::vector<double> hy = times(h, y);
  const double yhy = dot(y, hy);
  const std::size_t d = s.size();
  for (std::size_t i = 0; i < d; ++i) {
    for (std::size_t j = 0; j < d; ++j) {
      h[i][j] += -r * (s[i] * hy[j] + hy[i] * s[j]) + (r * r * yhy + r) * s[i] * s[j];
    }
  }
}

}  // namespace

BoxQuasiNewtonResult boxQuasiNewton(
    const std::function<SearchScore(const std::vector<double>&)>& value,
    const std::function<std::vector<double>(const std::vector<double>&)>& gradient,
    std::vector<double> start, const BoxQuasiNewtonOptions& options) {
  const std::size_t d = start.size();
  for (double& x : start) {
    x = std::clamp(std::isnan(x) ? 0.0 : x, 0.0, 1.0);
  }
  BoxQuasiNewtonResult result;
  result.point = std::move(start);
  result.score = value(result.point);
  std::vector<double> g = gradient(result.point);
  Matrix h;
  bool fresh = true;
  for (int iteration = 0; iteration < options.maxIterations; ++iteration) {
    result.iterations = iteration + 1;
    if (fresh) {
      double largest = 0.0;
      for (double x : g) {
        largest = std::max(largest, std::fabs(x));
      }
      if (!(largest > 0.0) || !std::isfinite(largest)) {
        break;
      }
      h = identity(d, options.firstStep / largest);
    }
    std::vector<double> direction = times(h, g);
    for (std::size_t k = 0; k < d; ++k) {
      if (pinned(result.point, direction, k)) {
        direction[k] = 0.0;
      }
    }
    // Halve the step until the value rises as the gradient promises.
    double t = 1.0;
    bool moved = false;
    std::vector<double> next(d);
    SearchScore nextScore;
    for (int halving = 0; halving <= options.maxHalvings && !moved; ++halving, t *= 0.5) {
      for (std::size_t k = 0; k < d; ++k) {
        next[k] = std::clamp(result.point[k] + t * direction[k], 0.0, 1.0);
      }
      std::vector<double> step(d);
      for (std::size_t k = 0; k < d; ++k) {
        step[k] = next[k] - result.point[k];
      }
      const double promised = dot(g, step);
      if (!(promised > 0.0)) {
        break;
      }
      nextScore = value(next);
      moved = nextScore.violation == result.score.violation
                  ? nextScore.value >= result.score.value + options.armijo * promised
                  : ranksBefore(nextScore, result.score);
    }
    if (!moved) {
      if (fresh) {
        break;  // no rise along the gradient itself
      }
      fresh = true;
      continue;
    }
    double largestStep = 0.0;
    std::vector<double> s(d);
    for (std::size_t k = 0; k < d; ++k) {
      s[k] = next[k] - result.point[k];
      largestStep = std::max(largestStep, std::fabs(s[k]));
    }
    const std::vector<double> nextG = gradient(next);
    std::vector<double> y(d);
    for (std::size_t k = 0; k < d; ++k) {
      y[k] = g[k] - nextG[k];  // the change of the gradient of -value
    }
    if (fresh) {
      // Scale the first inverse by s.y / y.y before its update.
      const double yy = dot(y, y);
      const double sy = dot(s, y);
      if (sy > 0.0 && yy > 0.0) {
        h = identity(d, sy / yy);
      }
    }
    update(h, s, y);
    fresh = false;
    result.point = next;
    result.score = nextScore;
    g = nextG;
    if (largestStep <= options.stepTolerance) {
      break;
    }
  }
  return result;
}

}  // namespace optimal_tax
