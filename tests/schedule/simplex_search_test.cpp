// The two local searches of the box on small problems with known optima,
// run through one helper each: smooth, kinked, on a bound of the box, and
// with a limit that ranks before the value.
#include "schedule/simplex_search.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "schedule/box_quasi_newton.hpp"
#include "schedule/halton_points.hpp"

namespace optimal_tax {
namespace {

// One case of the catalogue: the objective scores a point as a limit and a value, the search must
// carry start to optimum, and smooth also enrols the case in the gradient ascent.
struct Problem {
  const char* name;
  std::function<SearchScore(const std::vector<double>&)> f;
  std::vector<double> start;
  std::vector<double> optimum;
  bool smooth;  // the quasi-Newton ascent applies
};

double square(double x) {
  return x * x;
}

// Built once on the first call as a function-local static, so the returned reference and each
// Problem stay valid across tests.
const std::vector<Problem>& catalogue() {
  static const std::vector<Problem> problems = {
      {"a concave quadratic inside the box",
       [](const std::vector<double>& x) {
         return SearchScore{0.0, -square(x[0] - 0.3) - 2.0 * square(x[1] - 0.7) -
                                     0.5 * (x[0] - 0.3) * (x[1] - 0.7)};
       },
       {0.9, 0.1},
       {0.3, 0.7},
       true},
      {"a peak beyond the box: the corner nearest it",
       [](const std::vector<double>& x) {
         // The peak (1.4, -0.2) lies outside the box; the expected optimum (1, 0) is that peak
         // clamped coordinate by coordinate to the box's bounds.
         return SearchScore{0.0, -square(x[0] - 1.4) - square(x[1] + 0.2)};
       },
       {0.5, 0.5},
       {1.0, 0.0},
       true},
      {"a kinked peak, -|x - 0.6| - 2|y - 0.25|",
       [](const std::vector<double>& x) {
         return SearchScore{0.0, -std::fabs(x[0] - 0.6) - 2.0 * std::fabs(x[1] - 0.25)};
       },
       {0.1, 0.9},
       {0.6, 0.25},
       false},
      {"a limit x + y <= 1 that the value would cross: the optimum on it",
       [](const std::vector<double>& x) {
         // On the line x = 1 - y the value is 1 + y - y^2, highest at y = 0.5, hence the optimum
         // (0.5, 0.5); the max with zero kinks the limit, so the case is not smooth.
         return SearchScore{std::max(0.0, x[0] + x[1] - 1.0), x[0] + 2.0 * x[1] - square(x[1])};
       },
       {0.2, 0.2},
       {0.5, 0.5},
       false},
      {"a curved valley in three parameters",
       [](const std::vector<double>& x) {
         // Along the valley floor y = x^2, and the optimum x = 0.6 gives y = 0.36.
         return SearchScore{
             0.0, -10.0 * square(x[1] - x[0] * x[0]) - square(x[0] - 0.6) - square(x[2] - 0.4)};
       },
       {0.1, 0.9, 0.9},
       {0.6, 0.36, 0.4},
       true},
  };
  return problems;
}

void expectNear(const std::vector<double>& found, const std::vector<double>& optimum,
                double tolerance, const std::string& what) {
  // ASSERT_EQ returns from this void helper on a size mismatch, so the loop never indexes past the
  // shorter vector.
  ASSERT_EQ(found.size(), optimum.size());
  for (std::size_t k = 0; k < found.size(); ++k) {
    EXPECT_NEAR(found[k], optimum[k], tolerance) << what << ", coordinate " << k;
  }
}

TEST(SimplexSearch, FindsEachOptimumOfTheCatalogue) {
  SimplexSearchOptions options;
  // Tight tolerances and a few restarts let the kinked and limited cases settle within the 1e-4
  // checked below.
  options.coordinateTolerance = 1e-9;
  options.settledDiameter = 1e-7;
  options.valueTolerance = 1e-15;
  options.maxRestarts = 3;
  for (const Problem& p : catalogue()) {
    const SimplexResult r = simplexSearch(p.f, p.start, options);
    EXPECT_EQ(r.status, SimplexStatus::Converged) << p.name;
    expectNear(r.point, p.optimum, 1e-4, p.name);
  }
}

TEST(SimplexSearch, StopsAtItsBudgetWithTheBestPointSoFar) {
  SimplexSearchOptions options;
  // Twelve evaluations are too few to converge, yet the best point kept must still beat the start.
  options.maxEvaluations = 12;
  const Problem& p = catalogue().front();
  const SimplexResult r = simplexSearch(p.f, p.start, options);
  EXPECT_EQ(r.status, SimplexStatus::EvaluationLimit);
  EXPECT_LE(r.evaluations, 12);
  EXPECT_GT(r.score.value, p.f(p.start).value);
}

TEST(SimplexSearch, RanksLimitsBeforeValuesAndNanLast) {
  // A lower limit ranks first whatever the values; with equal limits the higher value does, and
  // equal scores do not rank before each other.
  EXPECT_TRUE(ranksBefore({0.0, -5.0}, {0.1, 5.0}));
  EXPECT_TRUE(ranksBefore({0.1, -5.0}, {0.2, 5.0}));
  EXPECT_TRUE(ranksBefore({0.0, 2.0}, {0.0, 1.0}));
  EXPECT_FALSE(ranksBefore({0.0, 1.0}, {0.0, 1.0}));
  // NaN ranks after any number, in the limit and in the value alike.
  EXPECT_TRUE(ranksBefore({1e300, 0.0}, {std::nan(""), 0.0}));
  EXPECT_TRUE(ranksBefore({0.0, -1e300}, {0.0, std::nan("")}));
  SimplexSearchOptions bad;
  // A zero initial step is rejected by check(), while the default options pass.
  bad.initialStep = 0.0;
  EXPECT_FALSE(bad.check().empty());
  EXPECT_TRUE(SimplexSearchOptions{}.check().empty());
}

// The gradient by central differences, as a smooth problem's own.
std::vector<double> centralGradient(const Problem& p, const std::vector<double>& x) {
  std::vector<double> g(x.size());
  for (std::size_t k = 0; k < x.size(); ++k) {
    std::vector<double> up = x;
    std::vector<double> down = x;
    up[k] += 1e-7;
    down[k] -= 1e-7;
    // Central difference with a step of 1e-7 on each side; only the value is differenced, as every
    // smooth case has a zero limit.
    g[k] = (p.f(up).value - p.f(down).value) / 2e-7;
  }
  return g;
}

TEST(BoxQuasiNewton, FindsEachSmoothOptimumOfTheCatalogue) {
  for (const Problem& p : catalogue()) {
    if (!p.smooth) {
      continue;
    }
    BoxQuasiNewtonOptions options;
    options.maxIterations = 200;
    options.stepTolerance = 1e-12;
    const BoxQuasiNewtonResult r = boxQuasiNewton(
        p.f, [&](const std::vector<double>& x) { return centralGradient(p, x); }, p.start, options);
    expectNear(r.point, p.optimum, 1e-5, p.name);
    // The ascent must end no worse than where it started.
    EXPECT_GE(r.score.value, p.f(p.start).value) << p.name;
  }
}

TEST(HaltonPoints, FillTheBoxEvenly) {
  // The first points in base 2 and 3, as radical inverses.
  EXPECT_EQ(haltonPoint(1, 2), (std::vector<double>{0.5, 1.0 / 3.0}));
  // 6 is 110 in base 2, reversed 0.011 = 0.375, and 20 in base 3, reversed 0.02 = 2/9.
  EXPECT_EQ(haltonPoint(6, 2), (std::vector<double>{0.375, 2.0 / 9.0}));
  // Each coordinate of the first 64 points puts 8 +/- 1 in each eighth
  // of [0, 1]: far more evenly than 64 random points would (their counts
  // spread by about 2.6).
  for (int j = 0; j < 3; ++j) {
    std::vector<int> eighths(8, 0);
    for (int k = 1; k <= 64; ++k) {
      // Coordinates lie in [0, 1), so scaling by 8 and truncating gives an eighth index from 0 to
      // 7.
      ++eighths[static_cast<std::size_t>(haltonPoint(k, 3)[static_cast<std::size_t>(j)] * 8)];
    }
    for (const int count : eighths) {
      EXPECT_NEAR(count, 8, 1) << "coordinate " << j;
    }
  }
}

}  // namespace
}  // namespace optimal_tax
