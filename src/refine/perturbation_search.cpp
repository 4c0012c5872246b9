#include "refine/perturbation_search.hpp"

namespace optimal_tax {

namespace {

// Stage 1: only the balance b - a of each move is reachable (when it lies
// within the limit).
void firstStage(const UtilityTables& utilities, ForwardTables& tables) {
  const std::vector<MoveValues>& objective = utilities.objective();
  const int limit = tables.balanceLimit();
  const int laneZero = limit + kBalancePadding;
  for (int a = 0; a < kMoveCount; ++a) {
    for (int b = 0; b < kMoveCount; ++b) {
      double* cells = tables.row(1, a, b);
      for (int e = 0; e < tables.balanceCount(); ++e) {
        cells[kBalancePadding + e] = kInfeasible;
      }
      if (b - a <= limit && a - b <= limit) {
        cells[laneZero + b - a] = objective[1][a][b];
      }
    }
  }
}

// Predecessor moves of type i - 1 that pass both incentive checks against
// type i's move with own utility u and lower-type utility lowerU.
bool admissible(const UtilityTables& utilities, TypeIndex i, double u, double lowerU, int a2,
                int b2) {
  return !(u < utilities.upper[i - 1][a2][b2]) && !(utilities.own[i - 1][a2][b2] < lowerU);
}

// cells[e] = w + max over the rows of rows[k][e], for the admissible
// predecessor rows (already shifted by the cell's balance offset). The
// maximum starts from the first row itself, which is what a running maximum
// from kInfeasible keeps after its first strictly larger value, and the last
// row's maximum and the addition of w are one pass.
inline void combineRows(double w, const double* const* rows, int rowCount, int count,
                        double* __restrict best, double* __restrict cells) {
  if (rowCount == 0) {
    for (int e = 0; e < count; ++e) {
      cells[e] = kInfeasible;
    }
    return;
  }
  if (rowCount == 1) {
    const double* __restrict only = rows[0];
    for (int e = 0; e < count; ++e) {
      cells[e] = w + only[e];
    }
    return;
  }
  const double* __restrict first = rows[0];
  const double* __restrict second = rows[1];
  if (rowCount == 2) {
    for (int e = 0; e < count; ++e) {
      cells[e] = w + (first[e] < second[e] ? second[e] : first[e]);
    }
    return;
  }
  for (int e = 0; e < count; ++e) {
    best[e] = first[e] < second[e] ? second[e] : first[e];
  }
  for (int k = 2; k < rowCount - 1; ++k) {
    const double* __restrict values = rows[k];
    for (int e = 0; e < count; ++e) {
      best[e] = best[e] < values[e] ? values[e] : best[e];
    }
  }
  const double* __restrict last = rows[rowCount - 1];
  for (int e = 0; e < count; ++e) {
    cells[e] = w + (best[e] < last[e] ? last[e] : best[e]);
  }
}

// Layer i from layer i - 1.
inline void middleStage(const UtilityTables& utilities, TypeIndex i, ForwardTables& tables) {
  const std::vector<MoveValues>& objective = utilities.objective();
  const int count = tables.balanceCount();
  for (int a = 0; a < kMoveCount; ++a) {
    for (int b = 0; b < kMoveCount; ++b) {
      const double u = utilities.own[i][a][b];
      const double lowerU = utilities.lower[i][a][b];
      // Cell e reads predecessor balance e + (a - b).
      const int offset = kBalancePadding + (a - b);
      const double* rows[kMoveCount * kMoveCount];
      int rowCount = 0;
      for (int a2 = 0; a2 < kMoveCount; ++a2) {
        for (int b2 = 0; b2 < kMoveCount; ++b2) {
          if (admissible(utilities, i, u, lowerU, a2, b2)) {
            rows[rowCount++] = tables.row(i - 1, a2, b2) + offset;
          }
        }
      }
      combineRows(objective[i][a][b], rows, rowCount, count, tables.scratch(),
                  tables.row(i, a, b) + kBalancePadding);
    }
  }
}

// Layers first..last. A maximum and an addition are exact in any vector
// width, so this is built twice: for baseline x86-64 (two doubles at a time)
// and for AVX2 (four), and the processor picks at load time. Every bit is
// the same.
__attribute__((target_clones("avx2", "default"))) void middleStages(const UtilityTables& utilities,
                                                                    TypeIndex first, TypeIndex last,
                                                                    ForwardTables& tables) {
  for (TypeIndex i = first; i <= last; ++i) {
    middleStage(utilities, i, tables);
  }
}

void finalStage(const UtilityTables& utilities, ForwardTables& tables) {
  const TypeIndex last = tables.typeCount();
  const int laneZero = tables.balanceLimit() + kBalancePadding;
  for (int a = 0; a < kMoveCount; ++a) {
    for (int b = 0; b < kMoveCount; ++b) {
      const double u = utilities.own[last][a][b];
      const double lowerU = utilities.lower[last][a][b];
      double best = kInfeasible;
      for (int a2 = 0; a2 < kMoveCount; ++a2) {
        for (int b2 = 0; b2 < kMoveCount; ++b2) {
          if (admissible(utilities, last, u, lowerU, a2, b2)) {
            const double value = tables.row(last - 1, a2, b2)[laneZero + a - b];
            best = best < value ? value : best;
          }
        }
      }
      tables.finalValue[a][b] = utilities.objective()[last][a][b] + best;
    }
  }
}

}  // namespace

ForwardTables::ForwardTables(int typeCount, int balanceLimit)
    : typeCount_(typeCount),
      balanceLimit_(balanceLimit),
      width_(static_cast<std::size_t>(2 * balanceLimit + 1 + 2 * kBalancePadding)),
      cells_(static_cast<std::size_t>(typeCount) * kMoveCount * kMoveCount * width_, kInfeasible),
      scratch_(static_cast<std::size_t>(2 * balanceLimit + 1), kInfeasible) {
  for (auto& row : finalValue) {
    row.fill(kInfeasible);
  }
}

void searchPerturbations(const UtilityTables& utilities, ForwardTables& tables,
                         TypeIndex firstLayer) {
  if (firstLayer <= 1) {
    firstStage(utilities, tables);
    firstLayer = 2;
  }
  middleStages(utilities, firstLayer, tables.typeCount() - 1, tables);
  finalStage(utilities, tables);
}

Predecessor predecessorOf(const UtilityTables& utilities, const ForwardTables& tables, TypeIndex i,
                          int a, int b, int e) {
  const int limit = tables.balanceLimit();
  Predecessor found;
  int p = i == tables.typeCount() ? a - b : e + a - b;
  if (p < -limit || p > limit) {
    p = 0;
  }
  found.balance = p;
  const double w = utilities.objective()[i][a + 1][b + 1];
  const double u = utilities.own[i][a + 1][b + 1];
  const double lowerU = utilities.lower[i][a + 1][b + 1];
  double best = kInfeasible;
  for (int a2 = 0; a2 < kMoveCount; ++a2) {
    for (int b2 = 0; b2 < kMoveCount; ++b2) {
      double candidate = w + tables.row(i - 1, a2, b2)[limit + kBalancePadding + p];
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
