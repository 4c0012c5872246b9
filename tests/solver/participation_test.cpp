// The optimum when workers choose whether to work at all: a two-type case
// whose first-order conditions are derived by hand and solved apart from
// the solver, the limit where everybody works, and the shape the margin
// gives the bottom of the schedule.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <set>

#include "model/participation_measures.hpp"
#include "model/schedule_measures.hpp"
#include "optimum/schedule_check.hpp"
#include "report/economy_file.hpp"
#include "schedule/schedule_in_force_figures.hpp"
#include "schedule/schedule_outcome.hpp"
#include "solver/nonlinear_solver.hpp"
#include "solver/solve_optimum.hpp"
#include "solver/solve_participation.hpp"
#include "solver/solve_schedule_in_force.hpp"
#include "support/example_economy.hpp"

namespace optimal_tax {
namespace {

// Two log-leisure types, n = 1 and 3, with social weights 0.5 and 1.5: a
// government that favours the skilled type gives it the larger bundle, so
// that the skilled type does not envy the other's and the other cannot earn
// the skilled type's income within max_hours. With no incentive constraint
// binding, the optimum solves, with p_i the share working,
// q_i = p_i (1 - p_i) / s, T_i = z_i - c_i + c0 and the budget's multiplier
// eta (welfare weights lambda_i, masses 1):
//   z_i:   u_z / u_c = -1, so z_i = n_i - c_i (no distortion at the margin);
//   c_i:   (lambda_i p_i + eta q_i T_i) / c_i = eta p_i;
//   c0:    sum_i [lambda_i (1 - p_i) - eta q_i T_i] = eta c0 sum_i (1 - p_i);
//   budget sum_i [p_i (z_i - c_i) - (1 - p_i) c0] = R,
// where u_i - u0 = ln c_i + ln(c_i / n_i) - ln c0.
constexpr std::array<double, 2> kSkills = {1.0, 3.0};
constexpr std::array<double, 2> kWeights = {0.5, 1.5};
constexpr double kCostMean = 0.2;
constexpr double kCostScale = 0.4;

// The case's social weights, and the least hours of work (type 1's income
// pinned at them where it is given, lowIncome > 0: its hours bound binds).
struct TwoTypeCase {
  std::array<double, 2> weights = kWeights;
  double minHours = 0.01;
  double lowIncome = 0.0;
};

Economy twoTypes(const TwoTypeCase& a = {}) {
  Economy economy;
  economy.skills.levels = {kSkills[0], kSkills[1]};
  economy.welfare.criterion = WelfareCriterion::Weighted;
  economy.welfare.weights = {a.weights[0], a.weights[1]};
  economy.participation = ParticipationOptions{
      ParticipationCosts::Logistic, kCostMean, kCostScale, a.minHours, 0.0, {}};
  economy.flatTax = FlatTaxOptions{0.05, 0.9, 0.01};
  return economy;
}

// Type i's income at its consumption c: at the pinned income, or where
// u_z / u_c = -1.
double handIncome(const TwoTypeCase& a, int i, double c) {
  return i == 0 && a.lowIncome > 0.0 ? a.lowIncome : kSkills[i] - c;
}

// The four residuals at x = (c1, c2, c0, eta), for the revenue R.
std::array<double, 4> residuals(const std::array<double, 4>& x, double revenue,
                                const TwoTypeCase& a = {}) {
  const double c0 = x[2];
  const double eta = x[3];
  std::array<double, 4> r{};
  double transfer = 0.0;
  double idle = 0.0;
  double budget = 0.0;
  for (int i = 0; i < 2; ++i) {
    const double c = x[i];
    const double z = handIncome(a, i, c);
    const double gain = std::log(c) + std::log(1.0 - z / kSkills[i]) - std::log(c0);
    const double p = 1.0 / (1.0 + std::exp(-(gain - kCostMean) / kCostScale));
    const double q = p * (1.0 - p) / kCostScale;
    const double tax = z - c + c0;
    r[i] = (a.weights[i] * p + eta * q * tax) / c - eta * p;
    transfer += a.weights[i] * (1.0 - p) - eta * q * tax;
    idle += 1.0 - p;
    budget += p * (z - c) - (1.0 - p) * c0;
  }
  r[2] = transfer - eta * c0 * idle;
  r[3] = budget - revenue;
  return r;
}

// Newton's method with a forward-difference Jacobian, halving steps that do
// not reduce the residual.
std::array<double, 4> solveByHand(std::array<double, 4> x, double revenue,
                                  const TwoTypeCase& twoTypeCase = {}) {
  auto norm = [](const std::array<double, 4>& r) {
    return std::fabs(r[0]) + std::fabs(r[1]) + std::fabs(r[2]) + std::fabs(r[3]);
  };
  for (int iteration = 0; iteration < 100; ++iteration) {
    const std::array<double, 4> r = residuals(x, revenue, twoTypeCase);
    if (norm(r) < 1e-14) {
      break;
    }
    double a[4][5];
    for (int j = 0; j < 4; ++j) {
      std::array<double, 4> moved = x;
      const double h = 1e-7 * std::fabs(x[j]);
      moved[j] += h;
      const std::array<double, 4> rh = residuals(moved, revenue, twoTypeCase);
      for (int i = 0; i < 4; ++i) {
        a[i][j] = (rh[i] - r[i]) / h;
      }
    }
    for (int i = 0; i < 4; ++i) {
      a[i][4] = -r[i];
    }
    for (int k = 0; k < 4; ++k) {  // elimination with partial pivoting
      int pivot = k;
      for (int i = k + 1; i < 4; ++i) {
        pivot = std::fabs(a[i][k]) > std::fabs(a[pivot][k]) ? i : pivot;
      }
      std::swap(a[k], a[pivot]);
      for (int i = k + 1; i < 4; ++i) {
        const double f = a[i][k] / a[k][k];
        for (int j = k; j < 5; ++j) {
          a[i][j] -= f * a[k][j];
        }
      }
    }
    std::array<double, 4> step{};
    for (int i = 3; i >= 0; --i) {
      double sum = a[i][4];
      for (int j = i + 1; j < 4; ++j) {
        sum -= a[i][j] * step[j];
      }
      step[i] = sum / a[i][i];
    }
    double length = 1.0;
    std::array<double, 4> next = x;
    for (int halving = 0; halving < 40; ++halving, length *= 0.5) {
      for (int i = 0; i < 4; ++i) {
        next[i] = x[i] + length * step[i];
      }
      if (next[0] > 0.0 && next[1] > 0.0 && next[2] > 0.0 &&
          norm(residuals(next, revenue, twoTypeCase)) < norm(r)) {
        break;
      }
    }
    x = next;
  }
  return x;
}

TEST(ParticipationOptimum, TwoTypesMeetTheirFirstOrderConditionsDerivedByHand) {
  const auto run = std::make_unique<ModelRun>(twoTypes());
  ASSERT_EQ(computeModel(*run), RunStatus::Completed);
  const OptimumReport report = solveOptimum(*run);
  const OptimumResult& optimum = report.secondBest;
  ASSERT_EQ(optimum.status, OptimumStatus::Solved) << optimum.solverMessage;
  EXPECT_FALSE(optimum.global);
  const double revenue = participationRevenue(run->start, run->flatTax.grant, run->n, run->model);
  const std::array<double, 4> hand = solveByHand({0.5, 1.5, 0.3, 1.0}, revenue);
  const std::array<double, 4> r = residuals(hand, revenue);
  ASSERT_LT(std::fabs(r[0]) + std::fabs(r[1]) + std::fabs(r[2]) + std::fabs(r[3]), 1e-12);
  const Allocation& x = optimum.allocation;
  EXPECT_NEAR(x.c[1], hand[0], 1e-6);
  EXPECT_NEAR(x.c[2], hand[1], 1e-6);
  EXPECT_NEAR(x.z[1], kSkills[0] - hand[0], 1e-6);
  EXPECT_NEAR(x.z[2], kSkills[1] - hand[1], 1e-6);
  EXPECT_NEAR(optimum.transfer, hand[2], 1e-6);
  EXPECT_NEAR(optimum.budgetMultiplier, hand[3], 1e-5);
  // The case is what it claims: no incentive constraint binds (the
  // skilled type's envy of the other bundle is well below zero, and the
  // other cannot earn the skilled type's income), and some of each type
  // stays out of work.
  EXPECT_LT(optimum.check.largestViolation, -0.05);
  EXPECT_GT(x.z[2], run->economy.preferences.maxHours * kSkills[0]);
  const PerType shares = participationShares(x, optimum.transfer, run->n, run->model);
  EXPECT_GT(shares[1], 0.05);
  EXPECT_LT(shares[2], 0.99);
  // The first-best, seeing costs as well, does at least as well.
  ASSERT_TRUE(report.firstBest.solved) << report.firstBest.solverMessage;
  EXPECT_GE(report.firstBest.welfare, optimum.welfare - 1e-9);
}

// Working means at least half the day: the skilled type (n = 3) would have
// to earn 1.5 to work at all, more than the other can (0.99), so neither can
// take the other's bundle and no incentive constraint applies. Weighted
// equally, the optimum gives the less skilled type a bundle the skilled type
// envies, and pins its hours at the least (the planner would have it work
// less still): the first-order conditions with z_1 = 0.5.
TEST(ParticipationOptimum, EnvyOfABundleBelowTheLeastHoursIsNoConstraint) {
  const TwoTypeCase pinned{{1.0, 1.0}, 0.5, 0.5};
  const auto run = std::make_unique<ModelRun>(twoTypes(pinned));
  ASSERT_EQ(computeModel(*run), RunStatus::Completed);
  const OptimumResult optimum = solveOptimum(*run).secondBest;
  ASSERT_EQ(optimum.status, OptimumStatus::Solved) << optimum.solverMessage;
  const double revenue = participationRevenue(run->start, run->flatTax.grant, run->n, run->model);
  const std::array<double, 4> hand = solveByHand({0.8, 1.3, 0.3, 1.0}, revenue, pinned);
  const std::array<double, 4> r = residuals(hand, revenue, pinned);
  ASSERT_LT(std::fabs(r[0]) + std::fabs(r[1]) + std::fabs(r[2]) + std::fabs(r[3]), 1e-12);
  const Allocation& x = optimum.allocation;
  EXPECT_NEAR(x.c[1], hand[0], 1e-6);
  EXPECT_NEAR(x.c[2], hand[1], 1e-6);
  EXPECT_NEAR(x.z[1], pinned.lowIncome, 1e-8);
  EXPECT_NEAR(x.z[2], kSkills[1] - hand[1], 1e-6);
  EXPECT_NEAR(optimum.transfer, hand[2], 1e-6);
  // The case is what it claims: the skilled type prefers the other bundle,
  // which it could not take, and type 1's hours bound binds (less income
  // would raise the Lagrangian: w p u_z + eta (q T u_z + p) < 0).
  const Preferences& preferences = *run->model.preferences;
  EXPECT_GT(bundleUtility(x.c[1], x.z[1], kSkills[1], preferences),
            bundleUtility(x.c[2], x.z[2], kSkills[1], preferences) + 0.1);
  const double gain = std::log(hand[0]) + std::log(1.0 - pinned.lowIncome) - std::log(hand[2]);
  const double p = 1.0 / (1.0 + std::exp(-(gain - kCostMean) / kCostScale));
  const double q = p * (1.0 - p) / kCostScale;
  const double uz = -1.0 / (1.0 - pinned.lowIncome);
  const double tax = pinned.lowIncome - hand[0] + hand[2];
  EXPECT_LT(p * uz + hand[3] * (q * tax * uz + p), -0.1);
  // The check counts envy only within reach: with the least hours ignored
  // the same bundles break a constraint by more than 0.1.
  EXPECT_LE(optimum.check.largestViolation, kViolationTolerance);
  EXPECT_GT(largestViolation(x, run->n, preferences, 1), 0.1);
}

// Four skills a few per cent apart and at least half the day or more at
// work: whether a type can take the bundle of the type below depends on
// that bundle's income (h n_{i+1} lies within the incomes type i may earn).
// Each of the eight choices of which neighbours' bundles lie beyond reach,
// solved apart from the flat tax, is a restriction of the problem: the
// optimum, which makes that choice itself, does at least as well as the
// best of them, and passes the check. In the second case the start's
// choice (every pair beyond reach) is not the best, nor is bringing every
// binding pair within reach at once.
TEST(ParticipationOptimum, NoChoiceOfWhichBundlesLieBeyondReachDoesBetter) {
  struct Case {
    double skillRatio;
    double minHours;
    double revenuePerType;
  };
  for (const Case& c : {Case{1.1, 0.85, 0.0}, Case{1.05, 0.5, 0.1}, Case{1.1, 0.5, 0.1}}) {
    SCOPED_TRACE(::testing::Message() << "skills " << c.skillRatio << " apart, least hours "
                                      << c.minHours << ", revenue " << c.revenuePerType);
    Economy economy;
    const double r = c.skillRatio;
    economy.skills.levels = {1.0, r, r * r, r * r * r};
    economy.participation = ParticipationOptions{
        ParticipationCosts::Logistic, kCostMean, kCostScale, c.minHours, 0.0, {}};
    economy.government.revenuePerType = c.revenuePerType;
    const auto run = std::make_unique<ModelRun>(economy);
    ASSERT_EQ(computeModel(*run), RunStatus::Completed);
    const OptimumResult optimum = solveOptimum(*run).secondBest;
    ASSERT_EQ(optimum.status, OptimumStatus::Solved) << optimum.solverMessage;
    ScheduleProblem problem = scheduleProblemOf(*run, true);
    problem.flatTaxRevenue =
        participationRevenue(run->start, run->flatTax.grant, run->n, run->model);
    // The flat tax passes the same check: its types held at their least
    // hours envy the bundles below, which they cannot take.
    EXPECT_TRUE(checkParticipationSchedule(problem, run->start, run->flatTax.grant).passed);
    EXPECT_GT(largestViolation(run->start, run->n, *run->model.preferences, 1), 1e-3);
    double best = -std::numeric_limits<double>::infinity();
    std::set<long long> distinct;
    for (int choice = 0; choice < 8; ++choice) {
      BeyondReach beyond(5, 0);
      for (TypeIndex i = 2; i <= 4; ++i) {
        beyond[static_cast<std::size_t>(i)] = static_cast<char>((choice >> (i - 2)) & 1);
      }
      const NonlinearSolution solution =
          solveParticipationWithReach(problem, run->start, run->flatTax.grant, beyond);
      ASSERT_TRUE(solution.converged()) << choice;
      ASSERT_TRUE(
          checkParticipationSchedule(problem, solution.allocation, solution.transfer).passed)
          << choice;
      const double welfare = welfareOf(solution.allocation, solution.transfer, run->n, run->model);
      distinct.insert(std::llround(welfare * 1e6));
      best = std::max(best, welfare);
    }
    EXPECT_GE(distinct.size(), 4u);  // the choice matters
    EXPECT_GE(optimum.welfare, best - 1e-9);
    EXPECT_TRUE(optimum.check.passed);
  }
}

// Each type's part of revenue adds up, in type order, to the budget's
// revenue, with the margin (its shares and the transfer) and without.
TEST(ParticipationMeasures, EachTypesRevenueAddsUpToTheRevenue) {
  Economy economy = testing::exampleEconomy("participation.toml");
  economy.skills.types = 40;
  for (const bool margin : {true, false}) {
    if (!margin) {
      economy.participation = ParticipationOptions{};
    }
    const auto run = testing::unrefinedRun(economy);
    double sum = 0.0;
    for (TypeIndex i = 1; i <= 40; ++i) {
      sum += typeRevenue(run->start, run->flatTax.grant, run->n, run->model, i);
    }
    EXPECT_EQ(sum, revenueOf(run->start, run->flatTax.grant, run->n, run->model)) << margin;
  }
}

// A cost of working far below any gain from it sends everybody to work:
// each expected utility is u_i + 30 to within exp(-30), and the optimum is
// the optimum without the margin, its welfare 30 N higher.
TEST(ParticipationOptimum, WithEverybodyAtWorkIsTheOptimumWithoutTheMargin) {
  Economy economy;
  economy.skills.types = 20;
  economy.skills.quantiles = SkillQuantiles::Exact;
  economy.government.revenuePerType = 0.02;
  const auto plain = std::make_unique<ModelRun>(economy, false);
  ASSERT_EQ(computeModel(*plain), RunStatus::Completed);
  const OptimumReport without = solveOptimum(*plain);
  ASSERT_EQ(without.secondBest.status, OptimumStatus::Solved);
  economy.participation =
      ParticipationOptions{ParticipationCosts::Logistic, -30.0, 1.0, 0.001, 0.0, {}};
  const auto run = std::make_unique<ModelRun>(economy, false);
  ASSERT_EQ(computeModel(*run), RunStatus::Completed);
  const OptimumReport with = solveOptimum(*run);
  ASSERT_EQ(with.secondBest.status, OptimumStatus::Solved) << with.secondBest.solverMessage;
  const Allocation& a = without.secondBest.allocation;
  const Allocation& b = with.secondBest.allocation;
  for (TypeIndex i = 1; i <= 20; ++i) {
    // Every type of the optimum without the margin works more than the
    // least hours, so the margin's bound leaves it alone.
    EXPECT_GT(a.z[i] / plain->n[i], 0.001) << i;
    EXPECT_NEAR(b.c[i], a.c[i], 1e-6) << i;
    EXPECT_NEAR(b.z[i], a.z[i], 1e-6) << i;
  }
  EXPECT_NEAR(with.secondBest.welfare, without.secondBest.welfare + 30.0 * 20, 1e-6);
}

// The transfer's gradient sums over every type; solved unscaled, the three
// starts of the example on 300 types meet at one optimum to rounding (with
// the objective scaled down by that gradient they stopped 3e-11 apart).
TEST(ParticipationOptimum, ItsStartsMeetAtOneOptimum) {
  Economy economy = testing::exampleEconomy("participation.toml");
  economy.skills.types = 300;
  const auto run = testing::unrefinedRun(economy);
  ScheduleProblem problem = scheduleProblemOf(*run, true);
  problem.flatTaxRevenue = participationRevenue(run->start, run->flatTax.grant, run->n, run->model);
  ScheduleProblem everybodyAtWork = scheduleProblemOf(*run, true);
  everybodyAtWork.model.participation = nullptr;
  everybodyAtWork.flatTaxRevenue = run->economy.requiredRevenue();
  const OptimumResult atWork = solveSecondBest(everybodyAtWork, {{run->start, "flat tax"}});
  ASSERT_EQ(atWork.status, OptimumStatus::Solved) << atWork.solverMessage;
  const double grant = run->flatTax.grant;
  const std::vector<TransferStart> starts = {{run->start, grant, "flat tax"},
                                             {atWork.allocation, grant, "at work"},
                                             {atWork.allocation, 0.5 * grant, "half"}};
  std::vector<double> welfare;
  for (const TransferStart& start : starts) {
    const NonlinearSolution solution =
        solveParticipationProblem(problem, start.allocation, start.transfer);
    ASSERT_TRUE(solution.converged()) << start.name;
    welfare.push_back(welfareOf(solution.allocation, solution.transfer, run->n, run->model));
  }
  for (std::size_t k = 1; k < welfare.size(); ++k) {
    EXPECT_NEAR(welfare[k], welfare[0], 1e-13 * std::fabs(welfare[0])) << starts[k].name;
  }
}

// Strong responses of participation and social weights falling with rank:
// the optimum pays the lowest workers to work, a negative participation tax
// rate (z - c + c0) / z at the bottom, rising with income, and keeps fewer
// out of work than the flat tax.
TEST(ParticipationOptimum, PaysTheLowestWorkersToWorkInTheExample) {
  const EconomyFileResult read =
      readEconomyFile(std::filesystem::path(OPTIMAL_TAX_EXAMPLES_DIR) / "participation.toml");
  ASSERT_FALSE(read.error.has_value()) << *read.error;
  const auto run = std::make_unique<ModelRun>(read.economy);
  ASSERT_EQ(computeModel(*run), RunStatus::Completed);
  const OptimumReport report = solveOptimum(*run);
  const OptimumResult& optimum = report.secondBest;
  ASSERT_EQ(optimum.status, OptimumStatus::Solved) << optimum.solverMessage;
  const Allocation& x = optimum.allocation;
  EXPECT_LT(participationTaxRate(x.c[1], x.z[1], optimum.transfer), -0.1);
  EXPECT_GT(participationTaxRate(x.c[50], x.z[50], optimum.transfer), 0.2);
  for (TypeIndex i = 1; i < 50; ++i) {
    EXPECT_LT(participationTaxRate(x.c[i], x.z[i], optimum.transfer),
              participationTaxRate(x.c[i + 1], x.z[i + 1], optimum.transfer))
        << i;
  }
  const double flatIdle = shareNotWorking(
      participationShares(run->start, run->flatTax.grant, run->n, run->model), run->model);
  const double optimumIdle =
      shareNotWorking(participationShares(x, optimum.transfer, run->n, run->model), run->model);
  EXPECT_LT(optimumIdle, flatIdle - 0.1);
  // The answer passes the check with the shares, the least hours and the
  // flat tax's budget; a transfer one part in a thousand larger breaks the
  // budget.
  ScheduleProblem problem = scheduleProblemOf(*run, true);
  problem.flatTaxRevenue = participationRevenue(run->start, run->flatTax.grant, run->n, run->model);
  EXPECT_TRUE(checkParticipationSchedule(problem, x, optimum.transfer).passed);
  EXPECT_FALSE(checkParticipationSchedule(problem, x, 1.001 * optimum.transfer).passed);
  // A worker below the least hours is out of bounds, whatever else holds.
  Allocation idler = x;
  idler.z[1] = 0.5 * run->economy.participation.minHours * run->n[1];
  const OptimumCheck belowLeastHours = checkParticipationSchedule(problem, idler, optimum.transfer);
  EXPECT_FALSE(belowLeastHours.withinBounds);
  EXPECT_EQ(checkFailure(belowLeastHours, problem).rfind("a bundle outside its bounds", 0), 0u);
}

// A schedule in force with participation: the flat tax written as brackets
// is the flat tax again (its working bundles, shares, revenue and welfare),
// and a schedule with a phase-in and two brackets is beaten at its own
// revenue by the optimum, and reformed so that nobody's expected utility
// falls while revenue rises.
TEST(ParticipationOptimum, SchedulesInForceAreEvaluatedWithTheShares) {
  const EconomyFileResult read =
      readEconomyFile(std::filesystem::path(OPTIMAL_TAX_EXAMPLES_DIR) / "participation.toml");
  ASSERT_FALSE(read.error.has_value()) << *read.error;
  Economy economy = read.economy;
  economy.skills.types = 30;
  const auto run = std::make_unique<ModelRun>(economy);
  ASSERT_EQ(computeModel(*run), RunStatus::Completed);
  const Model& model = run->model;
  ScheduleOptions flat;
  flat.form = ScheduleForm::Brackets;
  flat.thresholds = {0.0};
  flat.rates = {run->flatTax.rate};
  flat.grant = run->flatTax.grant;
  const ScheduleOutcome same = evaluateSchedule(flat, run->n, model, economy.requiredRevenue());
  ASSERT_TRUE(same.evaluated()) << same.failure;
  for (TypeIndex i = 1; i <= 30; ++i) {
    EXPECT_NEAR(same.allocation.z[i], run->start.z[i], 1e-12) << i;
    EXPECT_NEAR(same.allocation.c[i], run->start.c[i], 1e-12) << i;
    EXPECT_GE(same.allocation.z[i], economy.participation.minHours * run->n[i]) << i;
  }
  EXPECT_NEAR(scheduleRevenue(same, run->n, model),
              participationRevenue(run->start, run->flatTax.grant, run->n, model), 1e-12);
  EXPECT_NEAR(
      scheduleInForceFigures(model, run->n, economy.requiredRevenue(), same, nullptr).welfare,
      run->flatTax.welfare, 1e-9);

  economy.schedule.form = ScheduleForm::Brackets;
  economy.schedule.name = "phase-in";
  economy.schedule.thresholds = {0.0, 0.3, 0.6};
  economy.schedule.rates = {-0.2, 0.3, 0.5};
  economy.schedule.grant = 0.3;
  economy.schedule.balance = ScheduleBalance::Grant;
  ASSERT_FALSE(economy.validate().has_value())
      << economy.validate()->key << ": " << economy.validate()->message;
  const auto withSchedule = std::make_unique<ModelRun>(economy);
  ASSERT_EQ(computeModel(*withSchedule), RunStatus::Completed);
  const ScheduleInForceReport report = solveScheduleInForce(*withSchedule);
  ASSERT_TRUE(report.evaluated) << report.failure;
  const ScheduleOutcome outcome =
      evaluateSchedule(economy.schedule, withSchedule->n, model, economy.requiredRevenue());
  EXPECT_NEAR(scheduleRevenue(outcome, withSchedule->n, model), economy.requiredRevenue(), 1e-9);
  const ScheduleInForceFigures figures =
      scheduleInForceFigures(model, withSchedule->n, economy.requiredRevenue(), outcome, &report);
  ASSERT_EQ(report.optimum.status, OptimumStatus::Solved) << report.optimum.solverMessage;
  EXPECT_GT(report.optimum.welfare, figures.welfare);
  const ReformResult& reform = report.reform;
  ASSERT_EQ(reform.status, OptimumStatus::Solved) << reform.solverMessage;
  EXPECT_FALSE(reform.global);
  EXPECT_GT(reform.revenue, reform.scheduleRevenue + 1e-6);
  EXPECT_LE(reform.floorShortfall, kViolationTolerance);
  // Nobody's expected utility falls: recomputed here from the bundles.
  const double idleBefore = idleUtility(outcome.grant, *model.preferences);
  const double idleAfter = idleUtility(reform.transfer, *model.preferences);
  for (TypeIndex i = 1; i <= 30; ++i) {
    const double before = model.participation->expectedUtility(
        bundleUtility(outcome.allocation.c[i], outcome.allocation.z[i], withSchedule->n[i],
                      *model.preferences),
        idleBefore);
    const double after = model.participation->expectedUtility(
        bundleUtility(reform.allocation.c[i], reform.allocation.z[i], withSchedule->n[i],
                      *model.preferences),
        idleAfter);
    EXPECT_GE(after, before - 1e-7) << i;
  }
  EXPECT_TRUE(figures.weights.available);
  // The marginal weight of a type is its floor's multiplier times the slope
  // of its expected utility in its workers' consumption (the share working
  // times u_c), up to one scale for all: that slope taken here by central
  // differences of the expected utility itself.
  const ImpliedWeights& weights = figures.weights;
  std::vector<bool> shared(31, false);
  for (const auto& [first, last] : weights.sharedGroups) {
    for (TypeIndex k = first; k <= last; ++k) {
      shared[static_cast<std::size_t>(k)] = true;
    }
  }
  double scale = 0.0;
  int compared = 0;
  for (TypeIndex i = 1; i <= 30; ++i) {
    const double nu = reform.floorMultipliers[i];
    if (shared[static_cast<std::size_t>(i)] || !(nu > 1e-6)) {
      continue;
    }
    const double c = reform.allocation.c[i];
    const double h = 1e-6 * c;
    const auto expected = [&](double consumption) {
      return model.participation->expectedUtility(
          bundleUtility(consumption, reform.allocation.z[i], withSchedule->n[i],
                        *model.preferences),
          idleAfter);
    };
    const double slope = (expected(c + h) - expected(c - h)) / (2.0 * h);
    const double ratio = weights.marginal[i] / (nu * slope);
    scale = scale == 0.0 ? ratio : scale;
    EXPECT_NEAR(ratio / scale, 1.0, 1e-6) << i;
    ++compared;
  }
  EXPECT_GE(compared, 5);
}

}  // namespace
}  // namespace optimal_tax
