// The limit of a figure as the grid of types is refined, from its values
// at N, 2N and 4N types: where it converges as f(N) = L + C N^(-p), the
// differences d1 = f(2N) - f(N) and d2 = f(4N) - f(2N) shrink by 2^p, so
//     p = log2(d1 / d2),   L = f(4N) + d2 / (2^p - 1),
// (Richardson's extrapolation with the order observed), and the error of L
// is estimated by the step it took from f(4N), |d2 / (2^p - 1)|. Where the
// three values do not close in monotonically (d1 and d2 of opposite signs,
// or d2 no smaller than d1) there is no order: the limit is taken as f(4N)
// and its error as the larger difference, and the figure is said not to
// converge. Nor is one whose order is below kSlowestOrder: it closes in too
// slowly for three values to say where to (its limit is f(4N), its error
// the step the extrapolation would take).
#pragma once

#include <array>
#include <optional>

namespace optimal_tax {

inline constexpr double kSlowestOrder = 0.25;

struct RichardsonLimit {
  bool converges = false;       // the values close in monotonically
  std::optional<double> order;  // p, where they do
  double limit = 0.0;
  double error = 0.0;
};

// values at N, 2N and 4N types.
RichardsonLimit richardsonLimit(const std::array<double, 3>& values);

}  // namespace optimal_tax
