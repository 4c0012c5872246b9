// The limit of a figure from its values at N, 2N and 4N types: exact for a
// figure that converges as L + C N^(-p), and no order where the values do
// not close in.
#include "optimum/richardson_limit.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace optimal_tax {
namespace {

TEST(RichardsonLimit, RecoversTheLimitAndOrderOfAPowerLaw) {
  struct Case {
    double limit;
    double scale;
    double order;
  };
  for (const Case& c : {Case{0.2, 0.5, 1.0}, Case{-3.0, 7.0, 0.39}, Case{1e4, -2e3, 2.0}}) {
    const auto f = [&](double n) { return c.limit + c.scale * std::pow(n, -c.order); };
    const RichardsonLimit r = richardsonLimit({f(100), f(200), f(400)});
    EXPECT_TRUE(r.converges);
    ASSERT_TRUE(r.order);
    EXPECT_NEAR(*r.order, c.order, 1e-9);
    EXPECT_NEAR(r.limit, c.limit, 1e-9 * (1.0 + std::fabs(c.limit)));
    // The error estimate is the step from the value at 4N.
    EXPECT_NEAR(r.error, std::fabs(f(400) - c.limit), 1e-9 * (1.0 + std::fabs(c.limit)));
  }
}

TEST(RichardsonLimit, ValuesThatDoNotCloseInHaveNoOrder) {
  // Turning back, or moving more at 4N than at 2N: the value at 4N stands,
  // its error the larger move.
  for (const std::array<double, 3>& values :
       {std::array<double, 3>{1.0, 2.0, 1.5}, std::array<double, 3>{1.0, 1.1, 1.4}}) {
    const RichardsonLimit r = richardsonLimit(values);
    EXPECT_FALSE(r.converges);
    EXPECT_FALSE(r.order);
    EXPECT_EQ(r.limit, values[2]);
    EXPECT_DOUBLE_EQ(r.error,
                     std::max(std::fabs(values[1] - values[0]), std::fabs(values[2] - values[1])));
  }
  // Closing in, but at an order too slow to extrapolate from three values:
  // no limit beyond the value at 4N, the extrapolation's step its error.
  const auto slow = [](double n) { return 1.0 + std::pow(n, -0.1); };
  const RichardsonLimit crawl = richardsonLimit({slow(100), slow(200), slow(400)});
  EXPECT_FALSE(crawl.converges);
  ASSERT_TRUE(crawl.order);
  EXPECT_NEAR(*crawl.order, 0.1, 1e-9);
  EXPECT_EQ(crawl.limit, slow(400));
  EXPECT_NEAR(crawl.error, slow(400) - 1.0, 1e-9);
  // Settled already at 2N: the value, exactly.
  const RichardsonLimit settled = richardsonLimit({0.5, 0.25, 0.25});
  EXPECT_TRUE(settled.converges);
  EXPECT_EQ(settled.limit, 0.25);
  EXPECT_EQ(settled.error, 0.0);
}

}  // namespace
}  // namespace optimal_tax
