#include "refine/literal_search.hpp"

namespace optimal_tax {

namespace {

// The best candidate over the moves (a', b') of type i - 1 for a cell of type
// i with own utility u and lower-type utility lowerU, reading the predecessor
// layer at balance offset p. Writes the running maximum and its move.
struct Best {
  double value = kInfeasible;
  int fromA = 0;
  int fromB = 0;
};

Best scanPredecessors(double u, double lowerU, const MoveValues& prevOwn,
                      const MoveValues& prevUpper, const SearchLayer& prevValue, int p) {
  Best best;
  for (int a = 0; a < kMoveCount; ++a) {
    for (int b = 0; b < kMoveCount; ++b) {
      double candidate = u + prevValue[a][b][p];
      if (u < prevUpper[a][b]) {
        candidate = kInfeasible;  // type i would rather take type i-1's bundle
      }
      if (prevOwn[a][b] < lowerU) {
        candidate = kInfeasible;  // type i-1 would rather take type i's bundle
      }
      if (best.value < candidate) {
        best = Best{candidate, a - 1, b - 1};
      }
    }
  }
  return best;
}

void firstStage(const UtilityTables& utilities, SearchTables& search) {
  for (auto& byB : search.value[1]) {
    for (auto& byE : byB) {
      byE.fill(kInfeasible);
    }
  }
  for (int a = -1; a <= 1; ++a) {
    for (int b = -1; b <= 1; ++b) {
      search.value[1][a + 1][b + 1][b - a + kBalanceLimit] = utilities.own[1][a + 1][b + 1];
    }
  }
}

void middleStage(const UtilityTables& utilities, TypeIndex i, SearchTables& search) {
  for (int a = -1; a <= 1; ++a) {
    for (int b = -1; b <= 1; ++b) {
      const double u = utilities.own[i][a + 1][b + 1];
      const double lowerU = utilities.lower[i][a + 1][b + 1];
      for (int e = -kBalanceLimit; e <= kBalanceLimit; ++e) {
        int p = e + a - b;
        const bool outOfRange = p < -kBalanceLimit || p > kBalanceLimit;
        if (outOfRange) {
          p = 0;
        }
        Best best = scanPredecessors(u, lowerU, utilities.own[i - 1], utilities.upper[i - 1],
                                     search.value[i - 1], p + kBalanceLimit);
        if (outOfRange) {
          best.value = kInfeasible;
        }
        const int cell = e + kBalanceLimit;
        search.value[i][a + 1][b + 1][cell] = best.value;
        search.fromA[i][a + 1][b + 1][cell] = best.fromA;
        search.fromB[i][a + 1][b + 1][cell] = best.fromB;
        search.fromE[i][a + 1][b + 1][cell] = p;
      }
    }
  }
}

void finalStage(const UtilityTables& utilities, SearchTables& search) {
  constexpr TypeIndex last = kTypeCount;
  for (int a = -1; a <= 1; ++a) {
    for (int b = -1; b <= 1; ++b) {
      const int p = a - b;
      const Best best =
          scanPredecessors(utilities.own[last][a + 1][b + 1], utilities.lower[last][a + 1][b + 1],
                           utilities.own[last - 1], utilities.upper[last - 1],
                           search.value[last - 1], p + kBalanceLimit);
      search.finalValue[a + 1][b + 1] = best.value;
      search.finalFromA[a + 1][b + 1] = best.fromA;
      search.finalFromB[a + 1][b + 1] = best.fromB;
      search.finalFromE[a + 1][b + 1] = p;
    }
  }
}

}  // namespace

void literalSearchPerturbations(const UtilityTables& utilities, SearchTables& search) {
  firstStage(utilities, search);
  for (TypeIndex i = 2; i < kTypeCount; ++i) {
    middleStage(utilities, i, search);
  }
  finalStage(utilities, search);
}

}  // namespace optimal_tax
