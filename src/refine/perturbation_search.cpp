#include "refine/perturbation_search.hpp"

#include <algorithm>
#include <cstring>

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

// Four doubles, or four comparison results, as one vector: the AVX2 build
// keeps one in a register, the baseline build in two.
using FourLanes = double __attribute__((vector_size(32)));
using FourMasks = long long __attribute__((vector_size(32)));
constexpr int kMoves = kMoveCount * kMoveCount;
constexpr int kMoveVectors = (kMoves + 3) / 4;
constexpr unsigned kEveryMove = (1u << kMoves) - 1;

// The nine moves' values in three vectors, the last three lanes zero.
struct MoveLanes {
  FourLanes part[kMoveVectors];
};

[[gnu::always_inline]] inline void loadMoves(const MoveValues& values, MoveLanes& lanes) {
  static_assert(sizeof(MoveValues) == kMoves * sizeof(double));
  std::memset(&lanes, 0, sizeof(lanes));
  std::memcpy(&lanes, &values, sizeof(values));
}

// The incentive checks of one layer, all 81 move pairs at once, vectorised
// over type i's nine moves: bit k of the set of move m = 3 a + b says whether
// the predecessor move k = 3 a' + b' passes both checks against it. Each bit
// is the scalar test of admissible(), !(u < upper') && !(own' < lowerU), NaN
// included.
[[gnu::always_inline]] inline void admissibleSets(const UtilityTables& utilities, TypeIndex i,
                                                  unsigned* admissibleSet) {
  MoveLanes own;
  MoveLanes lower;
  loadMoves(utilities.own[i], own);
  loadMoves(utilities.lower[i], lower);
  double ownBefore[kMoves];
  double upperBefore[kMoves];
  std::memcpy(ownBefore, &utilities.own[i - 1], sizeof(ownBefore));
  std::memcpy(upperBefore, &utilities.upper[i - 1], sizeof(upperBefore));
  FourMasks refused[kMoveVectors] = {};
  for (int k = 0; k < kMoves; ++k) {
    const FourLanes upperK = {upperBefore[k], upperBefore[k], upperBefore[k], upperBefore[k]};
    const FourLanes ownK = {ownBefore[k], ownBefore[k], ownBefore[k], ownBefore[k]};
    const long long bit = 1LL << k;
    for (int p = 0; p < kMoveVectors; ++p) {
      refused[p] |= ((own.part[p] < upperK) | (ownK < lower.part[p])) & bit;
    }
  }
  long long refusedSet[4 * kMoveVectors];
  std::memcpy(refusedSet, refused, sizeof(refusedSet));
  for (int m = 0; m < kMoves; ++m) {
    admissibleSet[m] = ~static_cast<unsigned>(refusedSet[m]) & kEveryMove;
  }
}

// A block of balances is two runs of twelve, each three four-double
// vectors: the AVX2 build keeps a block in six registers, the baseline build
// in twelve. The second run starts twelve after the first or, in a table
// narrower than a block, ends at the last balance.
constexpr int kRunVectors = 3;
constexpr int kRunLanes = 4 * kRunVectors;
constexpr int kBlockLanes = 2 * kRunLanes;

struct Block {
  FourLanes first[kRunVectors];
  FourLanes second[kRunVectors];
};

// Four doubles in or out of a row, which is aligned only as a double: a
// packed wrapper aligned as a double tells every compiler so (clang keeps a
// vector type's own alignment whatever its declaration asks).
struct [[gnu::packed, gnu::aligned(8)]] UnalignedLanes {
  FourLanes lanes;
};

[[gnu::always_inline]] inline void loadLanes(const double* values, FourLanes& lanes) {
  lanes = reinterpret_cast<const UnalignedLanes*>(values)->lanes;
}

[[gnu::always_inline]] inline void storeLanes(const FourLanes& lanes, double* values) {
  reinterpret_cast<UnalignedLanes*>(values)->lanes = lanes;
}

[[gnu::always_inline]] inline void loadBlock(const double* row, int first, int second,
                                             Block& block) {
  for (int p = 0; p < kRunVectors; ++p) {
    loadLanes(row + first + 4 * p, block.first[p]);
    loadLanes(row + second + 4 * p, block.second[p]);
  }
}

// The running maximum's step, best < v ? v : best, lane by lane.
[[gnu::always_inline]] inline void foldLanes(const double* values, FourLanes& best) {
  FourLanes value;
  loadLanes(values, value);
  best = best < value ? value : best;
}

[[gnu::always_inline]] inline void foldBlock(const double* row, int first, int second,
                                             Block& best) {
  for (int p = 0; p < kRunVectors; ++p) {
    foldLanes(row + first + 4 * p, best.first[p]);
    foldLanes(row + second + 4 * p, best.second[p]);
  }
}

[[gnu::always_inline]] inline void storeBlock(double w, const Block& best, int first, int second,
                                              double* cells) {
  for (int p = 0; p < kRunVectors; ++p) {
    storeLanes(w + best.first[p], cells + first + 4 * p);
    storeLanes(w + best.second[p], cells + second + 4 * p);
  }
}

// One block of cells[e] = w + max over the admissible predecessor rows of
// row[e + offset]: the runs of twelve at first and second. The maximum starts
// from the first admissible row itself, which is what a running maximum from
// kInfeasible keeps after its first strictly larger value, and the rows go in
// scan order, each folded into registers.
[[gnu::always_inline]] inline void combineBlock(double w, const double* const* before, unsigned set,
                                                int offset, int first, int second,
                                                double* __restrict cells) {
  Block best;
  loadBlock(before[__builtin_ctz(set)] + offset, first, second, best);
  for (unsigned rest = set & (set - 1); rest != 0; rest &= rest - 1) {
    foldBlock(before[__builtin_ctz(rest)] + offset, first, second, best);
  }
  storeBlock(w, best, first, second, cells);
}

// The same for a table narrower than one run, balance by balance.
[[gnu::always_inline]] inline void combineNarrow(double w, const double* const* before,
                                                 unsigned set, int offset, int count,
                                                 double* __restrict cells) {
  for (int e = 0; e < count; ++e) {
    double best = before[__builtin_ctz(set)][e + offset];
    for (unsigned rest = set & (set - 1); rest != 0; rest &= rest - 1) {
      const double value = before[__builtin_ctz(rest)][e + offset];
      best = best < value ? value : best;
    }
    cells[e] = w + best;
  }
}

// Every balance of one cell row. A table of one to two runs is one block; a
// wider one goes a block at a time, the last block ending at the last balance
// and perhaps overlapping the one before it, which only writes the same
// values twice. No admissible predecessor leaves the row kInfeasible.
[[gnu::always_inline]] inline void combineRows(double w, const double* const* before, unsigned set,
                                               int offset, int count, double* __restrict cells) {
  if (set == 0) {
    for (int e = 0; e < count; ++e) {
      cells[e] = kInfeasible;
    }
  } else if (count < kRunLanes) {
    combineNarrow(w, before, set, offset, count, cells);
  } else if (count <= kBlockLanes) {
    combineBlock(w, before, set, offset, 0, count - kRunLanes, cells);
  } else {
    for (int start = 0;; start += kBlockLanes) {
      start = std::min(start, count - kBlockLanes);
      combineBlock(w, before, set, offset, start, start + kRunLanes, cells);
      if (start == count - kBlockLanes) {
        break;
      }
    }
  }
}

// Layer i from layer i - 1.
[[gnu::always_inline]] inline void middleStage(const UtilityTables& utilities, TypeIndex i,
                                               ForwardTables& tables) {
  const std::vector<MoveValues>& objective = utilities.objective();
  const int count = tables.balanceCount();
  unsigned admissibleSet[kMoves];
  admissibleSets(utilities, i, admissibleSet);
  const double* before[kMoves];
  for (int k = 0; k < kMoves; ++k) {
    before[k] = tables.row(i - 1, k / kMoveCount, k % kMoveCount);
  }
  for (int a = 0; a < kMoveCount; ++a) {
    for (int b = 0; b < kMoveCount; ++b) {
      // Cell e reads predecessor balance e + (a - b).
      combineRows(objective[i][a][b], before, admissibleSet[a * kMoveCount + b],
                  kBalancePadding + (a - b), count, tables.row(i, a, b) + kBalancePadding);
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
      cells_(static_cast<std::size_t>(typeCount) * kMoveCount * kMoveCount * width_, kInfeasible) {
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
