// Constants of the numerical method, the same for every economy. The
// economy's own parameters live in Economy (model/economy.hpp).
#pragma once

#include <limits>

namespace optimal_tax {

// Secant inversion of the distribution function: an iteration cap and the
// tolerance on the squared probability residual. It starts at log_mean - 0.4
// and log_mean + 0.3.
constexpr double kSkillSecantBelowMean = -0.4;
constexpr double kSkillSecantAboveMean = 0.3;
constexpr int kSkillSecantMaxIterations = 100;
constexpr double kSkillSecantTolerance = 0.0001;

// Secant search for the budget-balancing grant: the two starting grants, an
// iteration cap, and the tolerance on the squared net-revenue gap.
constexpr double kGrantSecantFirst = 0.05;
constexpr double kGrantSecantSecond = 0.03;
constexpr int kGrantSecantMaxIterations = 100;
constexpr double kGrantSecantTolerance = 0.01;

// Utility of an infeasible bundle and value of a search state no path
// reaches: minus infinity, below every number, so that "impossible" is never
// mistaken for a merely low welfare however many types are summed. It stays
// minus infinity through any sum with finite values, and as the starting
// value of a running maximum it is beaten by any reachable state.
constexpr double kInfeasible = -std::numeric_limits<double>::infinity();

// A move is -1, 0 or +1 steps in consumption and in pre-tax income.
constexpr int kMoveCount = 3;

}  // namespace optimal_tax
