// Model constants of the stylised economy. Every parameter of the run is
// built in here; nothing is read from the command line or the environment.
#pragma once

namespace optimal_tax {

// Number of worker types: the 100 percentiles of the skill distribution.
constexpr int kTypeCount = 100;

// Log-skill is normal with this mean and standard deviation.
constexpr double kLogSkillMean = 0.0;
constexpr double kLogSkillSd = 0.39;

// The distribution function is a left Riemann sum with this step, starting at
// grid index kCdfLowerIndex (x = -2.0); all probability below is ignored.
constexpr double kCdfStep = 0.001;
constexpr int kCdfLowerIndex = -2000;

// The value used for pi in the normal density (deliberately not full pi).
constexpr double kPi = 3.1415;

// Probability target of type i is i * kPercentileWidth + kPercentileOffset,
// the midpoint of its percentile band.
constexpr double kPercentileWidth = 0.01;
constexpr double kPercentileOffset = -0.005;

// Secant inversion of the distribution function: starting log-skills, an
// iteration cap, and the tolerance on the squared probability residual.
constexpr double kSkillSecantLow = -0.4;
constexpr double kSkillSecantHigh = 0.3;
constexpr int kSkillSecantMaxIterations = 100;
constexpr double kSkillSecantTolerance = 0.0001;

// Flat rates tried: k * kRateGridStep for k = kMinRatePercent..kMaxRatePercent.
constexpr int kMinRatePercent = 10;
constexpr int kMaxRatePercent = 40;
constexpr double kRateGridStep = 0.01;
constexpr int kRateCount = kMaxRatePercent - kMinRatePercent + 1;

// Secant search for the budget-balancing grant: the two starting grants, an
// iteration cap, and the tolerance on the squared net revenue.
constexpr double kGrantSecantFirst = 0.05;
constexpr double kGrantSecantSecond = 0.03;
constexpr int kGrantSecantMaxIterations = 100;
constexpr double kGrantSecantTolerance = 0.01;

// A feasible bundle has hours within 0..kMaxHours and consumption of at least
// kMinConsumption.
constexpr double kMaxHours = 0.99;
constexpr double kMinConsumption = 0.01;

// Utility recorded for an infeasible bundle or an impossible search state, and
// the starting value of every running maximum. An ordinary number in sums.
constexpr double kInfeasible = -999.0;

// The revenue change of types 1..i stays within -kBalanceLimit..+kBalanceLimit
// steps during the perturbation search.
constexpr int kBalanceLimit = 10;
constexpr int kBalanceCount = 2 * kBalanceLimit + 1;

// A move is -1, 0 or +1 steps in consumption and in pre-tax income.
constexpr int kMoveCount = 3;

// Step control of the refinement: first step, the step below which it stops,
// and the cap on the number of passes.
constexpr double kInitialStep = 0.001;
constexpr double kMinStep = 0.00001;
constexpr int kMaxPasses = 1000;

// The result file reports the neighbouring pairs (i, i + 1), i = 1..kReportedPairs.
constexpr int kReportedPairs = 93;

}  // namespace optimal_tax
