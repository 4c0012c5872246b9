#include "refine/literal_search.hpp"

#include <algorithm>

namespace optimal_tax {

SearchTables::SearchTables(int typeCount, int balanceLimit_) : balanceLimit(balanceLimit_) {
  SearchLayer layer;
  for (auto& byB : layer) {
    for (BalanceValues& cells : byB) {
      cells.assign(static_cast<std::size_t>(2 * balanceLimit + 1), 0.0);
    }
  }
  value.assign(static_cast<std::size_t>(typeCount), layer);
  fromA = value;
  fromB = value;
  fromE = value;
}

namespace {

// The best candidate over the moves (a', b') of type i - 1 for a cell of type
// i with welfare w, own utility u and lower-type utility lowerU, reading the
// predecessor layer at balance offset p. Writes the running maximum and its move.
struct Best {
  double value = kInfeasible;
  int fromA = 0;
  int fromB = 0;
};

Best scanPredecessors(double w, double u, double lowerU, const MoveValues& prevOwn,
                      const MoveValues& prevUpper, const SearchLayer& prevValue, int p) {
  Best best;
  for (int a = 0; a < kMoveCount; ++a) {
    for (int b = 0; b < kMoveCount; ++b) {
      double candidate = w + prevValue[a][b][static_cast<std::size_t>(p)];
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
  const int limit = search.balanceLimit;
  for (auto& byB : search.value[1]) {
    for (auto& byE : byB) {
      std::fill(byE.begin(), byE.end(), kInfeasible);
    }
  }
  for (int a = -1; a <= 1; ++a) {
    for (int b = -1; b <= 1; ++b) {
      if (b - a >= -limit && b - a <= limit) {
        search.value[1][a + 1][b + 1][static_cast<std::size_t>(b - a + limit)] =
            utilities.objective()[1][a + 1][b + 1];
      }
    }
  }
}

// The cell (i, a, b, e) of a middle layer, or the final cell of type N when
// e is the final balance 0 and the records go to the final tables.
Best scanCell(const UtilityTables& utilities, const SearchTables& search, TypeIndex i, int a, int b,
              int p, bool& outOfRange) {
  const int limit = search.balanceLimit;
  outOfRange = p < -limit || p > limit;
  return scanPredecessors(utilities.objective()[i][a + 1][b + 1], utilities.own[i][a + 1][b + 1],
                          utilities.lower[i][a + 1][b + 1], utilities.own[i - 1],
                          utilities.upper[i - 1], search.value[static_cast<std::size_t>(i - 1)],
                          (outOfRange ? 0 : p) + limit);
}

void middleStage(const UtilityTables& utilities, TypeIndex i, SearchTables& search) {
  const int limit = search.balanceLimit;
  for (int a = -1; a <= 1; ++a) {
    for (int b = -1; b <= 1; ++b) {
      for (int e = -limit; e <= limit; ++e) {
        bool outOfRange = false;
        Best best = scanCell(utilities, search, i, a, b, e + a - b, outOfRange);
        if (outOfRange) {
          best.value = kInfeasible;
        }
        const auto cell = static_cast<std::size_t>(e + limit);
        search.value[i][a + 1][b + 1][cell] = best.value;
        search.fromA[i][a + 1][b + 1][cell] = best.fromA;
        search.fromB[i][a + 1][b + 1][cell] = best.fromB;
        search.fromE[i][a + 1][b + 1][cell] = outOfRange ? 0 : e + a - b;
      }
    }
  }
}

void finalStage(const UtilityTables& utilities, SearchTables& search) {
  const TypeIndex last = utilities.typeCount();
  for (int a = -1; a <= 1; ++a) {
    for (int b = -1; b <= 1; ++b) {
      bool outOfRange = false;
      Best best = scanCell(utilities, search, last, a, b, a - b, outOfRange);
      if (outOfRange) {
        best.value = kInfeasible;  // only with a balance limit of 1
      }
      search.finalValue[a + 1][b + 1] = best.value;
      search.finalFromA[a + 1][b + 1] = best.fromA;
      search.finalFromB[a + 1][b + 1] = best.fromB;
      search.finalFromE[a + 1][b + 1] = outOfRange ? 0 : a - b;
    }
  }
}

}  // namespace

void literalSearchPerturbations(const UtilityTables& utilities, SearchTables& search) {
  firstStage(utilities, search);
  for (TypeIndex i = 2; i < utilities.typeCount(); ++i) {
    middleStage(utilities, i, search);
  }
  finalStage(utilities, search);
}

}  // namespace optimal_tax
