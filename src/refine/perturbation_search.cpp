#include "refine/perturbation_search.hpp"

#include <limits>

namespace optimal_tax {

namespace {

constexpr double kNoPath = -std::numeric_limits<double>::infinity();
constexpr int kLaneZero = kBalanceLimit + kBalancePadding;  // padded index of balance 0

void firstStage(const UtilityTables& utilities, ForwardLayer& layer) {
  for (int a = 0; a < kMoveCount; ++a) {
    for (int b = 0; b < kMoveCount; ++b) {
      PaddedBalances& cells = layer[a][b];
      for (int e = 0; e < kBalanceCount; ++e) {
        cells[kBalancePadding + e] = kInfeasible;
      }
      cells[kLaneZero + b - a] = utilities.own[1][a][b];
    }
  }
}

// Predecessor moves of type i - 1 that pass both incentive checks against
// type i's move with own utility u and lower-type utility lowerU.
bool admissible(const UtilityTables& utilities, TypeIndex i, double u, double lowerU, int a2,
                int b2) {
  return !(u < utilities.upper[i - 1][a2][b2]) && !(utilities.own[i - 1][a2][b2] < lowerU);
}

// The cell's value from the best admissible predecessor value.
double cellValue(double u, double bestPredecessor) {
  const double best = u + bestPredecessor;
  return kInfeasible < best ? best : kInfeasible;
}

void middleStage(const UtilityTables& utilities, TypeIndex i, const ForwardLayer& previous,
                 ForwardLayer& layer) {
  for (int a = 0; a < kMoveCount; ++a) {
    for (int b = 0; b < kMoveCount; ++b) {
      const double u = utilities.own[i][a][b];
      const double lowerU = utilities.lower[i][a][b];
      // Cell e reads predecessor balance e + (a - b).
      const int offset = kBalancePadding + (a - b);
      std::array<double, kBalanceCount> best;
      best.fill(kNoPath);
      for (int a2 = 0; a2 < kMoveCount; ++a2) {
        for (int b2 = 0; b2 < kMoveCount; ++b2) {
          if (!admissible(utilities, i, u, lowerU, a2, b2)) {
            continue;
          }
          const double* values = previous[a2][b2].data() + offset;
          for (int e = 0; e < kBalanceCount; ++e) {
            best[e] = best[e] < values[e] ? values[e] : best[e];
          }
        }
      }
      PaddedBalances& cells = layer[a][b];
      for (int e = 0; e < kBalanceCount; ++e) {
        cells[kBalancePadding + e] = cellValue(u, best[e]);
      }
    }
  }
}

void finalStage(const UtilityTables& utilities, const ForwardLayer& previous, MoveValues& out) {
  constexpr TypeIndex last = kTypeCount;
  for (int a = 0; a < kMoveCount; ++a) {
    for (int b = 0; b < kMoveCount; ++b) {
      const double u = utilities.own[last][a][b];
      const double lowerU = utilities.lower[last][a][b];
      double best = kNoPath;
      for (int a2 = 0; a2 < kMoveCount; ++a2) {
        for (int b2 = 0; b2 < kMoveCount; ++b2) {
          if (admissible(utilities, last, u, lowerU, a2, b2)) {
            const double value = previous[a2][b2][kLaneZero + a - b];
            best = best < value ? value : best;
          }
        }
      }
      out[a][b] = cellValue(u, best);
    }
  }
}

}  // namespace

void prepareForwardTables(ForwardTables& tables) {
  for (ForwardLayer& layer : tables.value) {
    for (auto& byB : layer) {
      for (PaddedBalances& cells : byB) {
        cells.fill(kNoPath);
      }
    }
  }
}

void searchPerturbations(const UtilityTables& utilities, ForwardTables& tables,
                         TypeIndex firstLayer) {
  if (firstLayer <= 1) {
    firstStage(utilities, tables.value[1]);
    firstLayer = 2;
  }
  for (TypeIndex i = firstLayer; i < kTypeCount; ++i) {
    middleStage(utilities, i, tables.value[i - 1], tables.value[i]);
  }
  finalStage(utilities, tables.value[kTypeCount - 1], tables.finalValue);
}

Predecessor predecessorOf(const UtilityTables& utilities, const ForwardTables& tables, TypeIndex i,
                          int a, int b, int e) {
  Predecessor found;
  int p = i == kTypeCount ? a - b : e + a - b;
  if (p < -kBalanceLimit || p > kBalanceLimit) {
    p = 0;
  }
  found.balance = p;
  const double u = utilities.own[i][a + 1][b + 1];
  const double lowerU = utilities.lower[i][a + 1][b + 1];
  double best = kInfeasible;
  for (int a2 = 0; a2 < kMoveCount; ++a2) {
    for (int b2 = 0; b2 < kMoveCount; ++b2) {
      double candidate = u + tables.value[i - 1][a2][b2][kLaneZero + p];
      if (!admissible(utilities, i, u, lowerU, a2, b2)) {
        candidate = kInfeasible;
      }
      if (best < candidate) {
        best = candidate;
        found.consumptionMove = a2 - 1;
        found.incomeMove = b2 - 1;
      }
    }
  }
  return found;
}

}  // namespace optimal_tax
