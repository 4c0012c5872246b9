#include "solver/frontal_ldlt.hpp"

#include <algorithm>
#include <cmath>

namespace optimal_tax {

// The unknowns that have entered and are not yet pivots, as a dense
// symmetric matrix over slots (both triangles kept equal), listed in the
// band's order.
class SlidingFront {
 public:
  SlidingFront(const SymmetricBandMatrix& matrix, int capacity)
      : matrix_(matrix),
        halfBandwidth_(matrix.halfBandwidth()),
        capacity_(capacity),
        entries_(static_cast<std::size_t>(capacity) * static_cast<std::size_t>(capacity), 0.0),
        unknownOf_(static_cast<std::size_t>(capacity), -1) {
    for (int slot = capacity - 1; slot >= 0; --slot) {
      free_.push_back(slot);
    }
  }

  int capacity() const { return capacity_; }
  bool allEntered() const { return entered_ == matrix_.size(); }
  const std::vector<int>& slots() const { return slots_; }
  int unknownOf(int slot) const { return unknownOf_[slot]; }
  double& at(int a, int b) { return entries_[static_cast<std::size_t>(a) * capacity_ + b]; }

  // Every unknown an unknown is coupled to lies within the band: once
  // i + p has entered, its row and column are complete.
  bool mayPivot(int slot) const {
    return allEntered() || unknownOf_[slot] + halfBandwidth_ < entered_;
  }
  bool hasCandidate() const { return !slots_.empty() && mayPivot(slots_.front()); }

  // The next unknown in the band's order, with its entries; false where
  // the front is full or an entry is not finite.
  bool enter() {
    if (free_.empty()) {
      return false;
    }
    const int v = entered_++;
    const int slot = free_.back();
    free_.pop_back();
    unknownOf_[slot] = v;
    for (int other : slots_) {
      const int i = unknownOf_[other];
      const double value = i >= v - halfBandwidth_ ? matrix_.lower(v, i) : 0.0;
      at(slot, other) = value;
      at(other, slot) = value;
    }
    at(slot, slot) = matrix_.lower(v, v);
    slots_.push_back(slot);
    for (int other : slots_) {
      if (!std::isfinite(at(slot, other))) {
        return false;
      }
    }
    return true;
  }

  void remove(int slot) {
    slots_.erase(std::find(slots_.begin(), slots_.end(), slot));
    unknownOf_[slot] = -1;
    free_.push_back(slot);
  }

 private:
  const SymmetricBandMatrix& matrix_;
  int halfBandwidth_;
  int capacity_;
  int entered_ = 0;
  std::vector<double> entries_;
  std::vector<int> unknownOf_;
  std::vector<int> slots_;  // in the band's order
  std::vector<int> free_;
};

namespace {

// The largest entry of column k outside the slots k and r (r = -1: none).
double largestOutside(SlidingFront& front, int k, int r) {
  double largest = 0.0;
  for (int s : front.slots()) {
    if (s != k && s != r) {
      largest = std::max(largest, std::fabs(front.at(s, k)));
    }
  }
  return largest;
}

struct Choice {
  int first = -1;   // slot; -1: none
  int second = -1;  // slot of a 2 x 2 pivot's partner; -1: 1 x 1
};

bool passesOneByOne(SlidingFront& front, int k, double threshold) {
  const double pivot = front.at(k, k);
  return pivot != 0.0 && std::fabs(pivot) >= threshold * largestOutside(front, k, -1);
}

// The candidate most strongly coupled to k, among those that may be pivots.
int partnerOf(SlidingFront& front, int k) {
  int partner = -1;
  double largest = 0.0;
  for (int s : front.slots()) {
    if (s != k && front.mayPivot(s) && std::fabs(front.at(s, k)) > largest) {
      largest = std::fabs(front.at(s, k));
      partner = s;
    }
  }
  return partner;
}

bool passesTwoByTwo(SlidingFront& front, int k, int r, double threshold) {
  const double a = front.at(k, k);
  const double b = front.at(r, k);
  const double c = front.at(r, r);
  const double det = a * c - b * b;
  if (!(std::isfinite(det) && det != 0.0)) {
    return false;
  }
  const double gk = largestOutside(front, k, r);
  const double gr = largestOutside(front, r, k);
  const double limit = std::fabs(det) / threshold;
  return std::fabs(c) * gk + std::fabs(b) * gr <= limit &&
         std::fabs(b) * gk + std::fabs(a) * gr <= limit;
}

// The first candidate in the band's order that passes, alone or with its
// partner.
Choice choosePivot(SlidingFront& front, double threshold) {
  for (int k : front.slots()) {
    if (!front.mayPivot(k)) {
      break;  // the candidates are the front's first unknowns
    }
    if (passesOneByOne(front, k, threshold)) {
      return {k, -1};
    }
    const int r = partnerOf(front, k);
    if (r >= 0 && passesTwoByTwo(front, k, r, threshold)) {
      return {k, r};
    }
  }
  return {};
}

// Once every unknown has entered none may wait longer: the 1 x 1 pivot
// largest against its column, or failing any, the first 2 x 2 pivot that
// can be inverted.
Choice bestRemainingPivot(SlidingFront& front) {
  Choice best;
  double bestRatio = 0.0;
  for (int k : front.slots()) {
    const double pivot = std::fabs(front.at(k, k));
    const double ratio = pivot / std::max(largestOutside(front, k, -1), pivot);
    if (pivot != 0.0 && ratio > bestRatio) {
      bestRatio = ratio;
      best = {k, -1};
    }
  }
  if (best.first >= 0) {
    return best;
  }
  for (int k : front.slots()) {
    const int r = partnerOf(front, k);
    if (r >= 0 && passesTwoByTwo(front, k, r, 0.0)) {
      return {k, r};
    }
  }
  return {};
}

}  // namespace

bool FrontalLdlt::factorise(const SymmetricBandMatrix& matrix, double threshold) {
  const int n = matrix.size();
  const int p = matrix.halfBandwidth();
  pivots_.clear();
  rows_.clear();
  values_.clear();
  negativeEigenvalues_ = 0;
  twoByTwoPivots_ = 0;
  delayedPivots_ = 0;
  SlidingFront front(matrix, std::min(n, kMaxFrontPerBandwidth * (p + 1) + 2));
  int eliminated = 0;
  while (eliminated < n) {
    Choice choice = choosePivot(front, threshold);
    if (choice.first < 0 && !front.allEntered()) {
      delayedPivots_ += front.hasCandidate() ? 1 : 0;
      if (!front.enter()) {
        return false;
      }
      continue;
    }
    if (choice.first < 0) {
      choice = bestRemainingPivot(front);
      if (choice.first < 0) {
        return false;
      }
    }
    eliminate(front, choice.first, choice.second);
    eliminated += choice.second < 0 ? 1 : 2;
  }
  return true;
}

// Each other unknown s of the front gets its multipliers, (a_sk) / d for a
// 1 x 1 pivot and (a_sk, a_sr) D^-1 for a 2 x 2 one, and every pair of
// them (s, t), s after t in the band's order, loses a_sk l_t1 (+ a_sr l_t2).
void FrontalLdlt::eliminate(SlidingFront& front, int k, int r) {
  const bool twoByTwo = r >= 0;
  Pivot pivot;
  pivot.first = front.unknownOf(k);
  pivot.d11 = front.at(k, k);
  if (twoByTwo) {
    pivot.second = front.unknownOf(r);
    pivot.d21 = front.at(r, k);
    pivot.d22 = front.at(r, r);
  }
  const double det = pivot.d11 * pivot.d22 - pivot.d21 * pivot.d21;
  pivot.begin = rows_.size();
  pivot.valuesBegin = values_.size();
  std::vector<int>& others = others_;
  std::vector<double>& l1 = l1_;
  std::vector<double>& l2 = l2_;
  others.clear();
  l1.resize(static_cast<std::size_t>(front.capacity()));
  l2.resize(static_cast<std::size_t>(front.capacity()));
  for (int s : front.slots()) {
    if (s == k || s == r) {
      continue;
    }
    const double f1 = front.at(s, k);
    const double f2 = twoByTwo ? front.at(s, r) : 0.0;
    if (f1 == 0.0 && f2 == 0.0) {
      continue;
    }
    others.push_back(s);
    rows_.push_back(front.unknownOf(s));
    if (twoByTwo) {
      l1[s] = (f1 * pivot.d22 - f2 * pivot.d21) / det;
      l2[s] = (f2 * pivot.d11 - f1 * pivot.d21) / det;
      values_.push_back(l1[s]);
      values_.push_back(l2[s]);
    } else {
      l1[s] = f1 / pivot.d11;
      values_.push_back(l1[s]);
    }
  }
  pivot.end = rows_.size();
  for (std::size_t a = 0; a < others.size(); ++a) {
    const int s = others[a];
    for (std::size_t b = 0; b <= a; ++b) {
      const int t = others[b];
      double loss = front.at(s, k) * l1[t];
      if (twoByTwo) {
        loss += front.at(s, r) * l2[t];
      }
      front.at(s, t) -= loss;
      front.at(t, s) = front.at(s, t);
    }
  }
  if (twoByTwo) {
    negativeEigenvalues_ += det < 0.0 ? 1 : pivot.d11 < 0.0 ? 2 : 0;
    ++twoByTwoPivots_;
    front.remove(r);
  } else {
    negativeEigenvalues_ += pivot.d11 < 0.0 ? 1 : 0;
  }
  front.remove(k);
  pivots_.push_back(pivot);
}

void FrontalLdlt::solve(std::vector<double>& v) const {
  // L y = b, pivot by pivot.
  for (const Pivot& pivot : pivots_) {
    const double x1 = v[pivot.first];
    const double x2 = pivot.second >= 0 ? v[pivot.second] : 0.0;
    const double* l = values_.data() + pivot.valuesBegin;
    for (std::size_t e = pivot.begin; e < pivot.end; ++e) {
      if (pivot.second >= 0) {
        v[rows_[e]] -= l[0] * x1 + l[1] * x2;
        l += 2;
      } else {
        v[rows_[e]] -= l[0] * x1;
        l += 1;
      }
    }
  }
  // D z = y.
  for (const Pivot& pivot : pivots_) {
    if (pivot.second < 0) {
      v[pivot.first] /= pivot.d11;
      continue;
    }
    const double det = pivot.d11 * pivot.d22 - pivot.d21 * pivot.d21;
    const double y1 = v[pivot.first];
    const double y2 = v[pivot.second];
    v[pivot.first] = (pivot.d22 * y1 - pivot.d21 * y2) / det;
    v[pivot.second] = (pivot.d11 * y2 - pivot.d21 * y1) / det;
  }
  // L^T x = z, the pivots in reverse.
  for (auto it = pivots_.rbegin(); it != pivots_.rend(); ++it) {
    const Pivot& pivot = *it;
    double sum1 = v[pivot.first];
    double sum2 = pivot.second >= 0 ? v[pivot.second] : 0.0;
    const double* l = values_.data() + pivot.valuesBegin;
    for (std::size_t e = pivot.begin; e < pivot.end; ++e) {
      const double x = v[rows_[e]];
      if (pivot.second >= 0) {
        sum1 -= l[0] * x;
        sum2 -= l[1] * x;
        l += 2;
      } else {
        sum1 -= l[0] * x;
        l += 1;
      }
    }
    v[pivot.first] = sum1;
    if (pivot.second >= 0) {
      v[pivot.second] = sum2;
    }
  }
}

}  // namespace optimal_tax
