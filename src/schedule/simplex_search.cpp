/*
 * Runs the box-bound simplex search. simplexSearch evaluates the start, then calls Search::run
 * once per round, keeping whichever vertex ranksBefore the best so far. It stops after a restart
 * that does not improve, after maxRestarts restarts, or once maxEvaluations are spent. Search owns
 * the evaluation count shared by every round and clamps each point into [0, 1] before calling f.
 * It keeps each simplex sorted best first, so step_ can take the front as best and the back as
 * worst.
 */
#include "schedule/simplex_search.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace optimal_tax {

namespace {

// A NaN violation counts as an infinite miss, so such a point ranks after every point whose miss
// is a number.
double missOf(const SearchScore& s) {
  return std::isnan(s.violation) ? std::numeric_limits<double>::infinity() : s.violation;
}

struct Vertex {
  std::vector<double> point;
  SearchScore score;
};

class Search {
 public:
  Search(const std::function<SearchScore(const std::vector<double>&)>& f,
         const SimplexSearchOptions& options)
      : f_(f), options_(options) {}

  bool spent() const { return evaluations_ >= options_.maxEvaluations; }
  int evaluations() const { return evaluations_; }

  Vertex evaluate(std::vector<double> point) {
    for (double& x : point) {
      // NaN coordinates become 0 and the rest are clamped, so f only sees points of the box: 1.3
      // becomes 1 and -0.2 becomes 0.
      x = std::clamp(std::isnan(x) ? 0.0 : x, 0.0, 1.0);
    }
    // Counted before f is called, so maxEvaluations bounds the calls to f across all rounds.
    ++evaluations_;
    SearchScore score = f_(point);
    return {std::move(point), score};
  }

  // One simplex from start, edge step (pointing inwards where the box's
  // edge is near), run until it closes or the evaluations run out.
  Vertex run(const Vertex& start, double step) {
    const std::size_t d = start.point.size();
    std::vector<Vertex> simplex = {start};
    // When evaluations run out here, the simplex has fewer than d + 1 vertices, the loop below
    // never runs, and the best vertex built so far is returned.
    for (std::size_t k = 0; k < d && !spent(); ++k) {
      std::vector<double> p = start.point;
      // A coordinate at 0.95 with step 0.1 would pass 1, so it moves to 0.85 instead.
      p[k] += p[k] + step <= 1.0 ? step : -step;
      simplex.push_back(evaluate(std::move(p)));
    }
    while (!spent() && simplex.size() == d + 1) {
      order(simplex);
      if (closed(simplex)) {
        break;
      }
      step_(simplex);
    }
    // Sorted again because the last move replaced or shrank vertices after the previous ordering.
    order(simplex);
    return simplex.front();
  }

 private:
  static void order(std::vector<Vertex>& simplex) {
    std::stable_sort(simplex.begin(), simplex.end(), [](const Vertex& a, const Vertex& b) {
      return ranksBefore(a.score, b.score);
    });
  }

  bool closed(const std::vector<Vertex>& simplex) const {
    double diameter = 0.0;
    double low = simplex.front().score.value;
    double high = low;
    bool allMeet = true;
    for (const Vertex& v : simplex) {
      for (std::size_t k = 0; k < v.point.size(); ++k) {
        diameter = std::max(diameter, std::fabs(v.point[k] - simplex.front().point[k]));
      }
      low = std::min(low, v.score.value);
      high = std::max(high, v.score.value);
      allMeet = allMeet && missOf(v.score) == 0.0;
    }
    // Every vertex within coordinateTolerance of the best in each coordinate closes the simplex,
    // whatever the scores.
    if (diameter <= options_.coordinateTolerance) {
      return true;
    }
    // With a best value of 99 and valueTolerance 1e-9, the values may spread by up to 1e-7.
    const double scale = 1.0 + std::fabs(simplex.front().score.value);
    return allMeet && diameter <= options_.settledDiameter &&
           high - low <= options_.valueTolerance * scale;
  }

  // The point centroid + t (worst - centroid).
  static std::vector<double> along(const std::vector<double>& centroid,
                                   const std::vector<double>& worst, double t) {
    std::vector<double> p(centroid.size());
    for (std::size_t k = 0; k < p.size(); ++k) {
      p[k] = centroid[k] + t * (worst[k] - centroid[k]);
    }
    return p;
  }

  // One move of the simplex, ordered best first.
  void step_(std::vector<Vertex>& simplex) {
    const std::size_t d = simplex.size() - 1;
    std::vector<double> centroid(d, 0.0);
    // The centroid of the d best vertices, leaving out the worst at the back; d is also the
    // dimension, since d + 1 vertices have d coordinates each.
    for (std::size_t j = 0; j < d; ++j) {
      for (std::size_t k = 0; k < d; ++k) {
        centroid[k] += simplex[j].point[k];
      }
    }
    for (double& x : centroid) {
      x /= static_cast<double>(d);
    }
    Vertex& worst = simplex.back();
    // t = -1 mirrors the worst through the centroid; the expansion at t = -2 goes twice as far.
    const Vertex reflected = evaluate(along(centroid, worst.point, -1.0));
    // A reflection better than the best tries the expansion and keeps whichever of the two ranks
    // first.
    if (ranksBefore(reflected.score, simplex.front().score)) {
      Vertex expanded = evaluate(along(centroid, worst.point, -2.0));
      worst = ranksBefore(expanded.score, reflected.score) ? std::move(expanded) : reflected;
      return;
    }
    // A reflection better than the second worst simply replaces the worst.
    if (ranksBefore(reflected.score, simplex[d - 1].score)) {
      worst = reflected;
      return;
    }
    // Contract: outside when the reflection beats the worst, inside otherwise.
    const bool outside = ranksBefore(reflected.score, worst.score);
    Vertex contracted = evaluate(along(centroid, worst.point, outside ? -0.5 : 0.5));
    // The contraction is kept only if it beats the reflection (outside) or the worst (inside).
    if (ranksBefore(contracted.score, outside ? reflected.score : worst.score)) {
      worst = std::move(contracted);
      return;
    }
    // Shrink towards the best.
    for (std::size_t j = 1; j <= d && !spent(); ++j) {
      // Every vertex but the best moves halfway towards it. Running out of evaluations can stop
      // this partway, and run orders the result anyway.
      simplex[j] = evaluate(along(simplex.front().point, simplex[j].point, 0.5));
    }
  }

  // References to the caller's objects, valid only while simplexSearch runs.
  const std::function<SearchScore(const std::vector<double>&)>& f_;
  const SimplexSearchOptions& options_;
  int evaluations_ = 0;
};

}  // namespace

// Points with equal misses and equal values rank before each other in neither order, so
// stable_sort keeps their order.
bool ranksBefore(const SearchScore& a, const SearchScore& b) {
  const double missA = missOf(a);
  const double missB = missOf(b);
  if (missA != missB) {
    return missA < missB;
  }
  // A NaN value ranks as minus infinity, below any number.
  const double valueA = std::isnan(a.value) ? -std::numeric_limits<double>::infinity() : a.value;
  const double valueB = std::isnan(b.value) ? -std::numeric_limits<double>::infinity() : b.value;
  return valueA > valueB;
}

std::string SimplexSearchOptions::check() const {
  const auto positive = [](double x) { return std::isfinite(x) && x > 0.0; };
  // Steps are box coordinates, so an edge above 1 would reach past the box.
  if (!positive(initialStep) || initialStep > 1.0 || !positive(restartStep) || restartStep > 1.0) {
    return "the simplex's steps must lie above 0 and at most 1";
  }
  if (!positive(coordinateTolerance) || !positive(settledDiameter) || !positive(valueTolerance)) {
    return "the simplex's tolerances must be above 0";
  }
  if (maxEvaluations < 1 || maxRestarts < 0) {
    return "the simplex needs at least one evaluation and no negative number of restarts";
  }
  return "";
}

SimplexResult simplexSearch(const std::function<SearchScore(const std::vector<double>&)>& f,
                            std::vector<double> start, const SimplexSearchOptions& options) {
  Search search(f, options);
  // The start costs one evaluation and is the best until a round beats it.
  Vertex best = search.evaluate(std::move(start));
  double step = options.initialStep;
  // Round 0 uses initialStep and later rounds restart at restartStep. A round that fails to
  // improve ends the search only after round 0, so with maxRestarts above 0 the first restart
  // always runs.
  for (int round = 0; round <= options.maxRestarts && !search.spent(); ++round) {
    const Vertex reached = search.run(best, step);
    const bool improved = ranksBefore(reached.score, best.score);
    if (improved) {
      best = reached;
    } else if (round > 0) {
      break;
    }
    step = options.restartStep;
  }
  SimplexResult result;
  // EvaluationLimit is reported whenever the budget is used up, even if the last simplex had also
  // closed.
  result.status = search.spent() ? SimplexStatus::EvaluationLimit : SimplexStatus::Converged;
  result.point = best.point;
  result.score = best.score;
  result.evaluations = search.evaluations();
  return result;
}

}  // namespace optimal_tax
