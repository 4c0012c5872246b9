/*
 * Turns an Economy and an OptimumReport into bytes and back. Writer appends each field's raw
 * bytes, with a size before every string, allocation and vector. Reader walks the same fields in
 * the same order with a cursor and marks itself failed on any read past the end. Nothing in the
 * bytes names a field, so each encode function and its decode must list the same fields, in the
 * same order and with the same types; a field added on one side only shifts every later field.
 */
#include "optimum/answer_codec.hpp"

#include <cstring>
#include <vector>

namespace optimal_tax {

namespace {

// The answer as bytes: numbers in the machine's own layout (the same
// program reads them back), strings and vectors with their lengths.
class Writer {
 public:
  template <typename T>
  void value(const T& x) {
    // Copies the object's in-memory bytes, so T must be a plain value such as a number, bool or
    // enum.
    bytes_.append(reinterpret_cast<const char*>(&x), sizeof x);
  }
  void text(const std::string& s) {
    // The length goes first so Reader knows how many characters follow; an empty string is just a
    // zero length.
    value(s.size());
    bytes_ += s;
  }
  void allocation(const Allocation& x) {
    // c[k] and z[k] are interleaved under one count, c's size, which Reader uses to size both
    // vectors.
    value(x.c.size());
    for (std::size_t k = 0; k < x.c.size(); ++k) {
      value(x.c[k]);
      value(x.z[k]);
    }
  }
  void numbers(const std::vector<double>& values) {
    value(values.size());
    for (double v : values) {
      value(v);
    }
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

class Reader {
 public:
  explicit Reader(const std::string& bytes) : bytes_(bytes) {}
  template <typename T>
  void value(T& x) {
    // A short read copies nothing and leaves x and the cursor as they were; ok_ stays false, so
    // complete() fails however later reads go.
    if (at_ + sizeof x > bytes_.size()) {
      ok_ = false;
      return;
    }
    std::memcpy(&x, bytes_.data() + at_, sizeof x);
    at_ += sizeof x;
  }
  void text(std::string& s) {
    std::size_t size = 0;
    value(size);
    if (!ok_ || at_ + size > bytes_.size()) {
      ok_ = false;
      return;
    }
    s.assign(bytes_, at_, size);
    at_ += size;
  }
  void allocation(Allocation& x) {
    std::size_t size = 0;
    value(size);
    // A count larger than the whole message cannot be genuine, since each element needs at least
    // one byte; rejecting it here keeps a corrupt count from allocating huge vectors.
    if (!ok_ || size > bytes_.size()) {
      ok_ = false;
      return;
    }
    x.c.assign(size, 0.0);
    x.z.assign(size, 0.0);
    // On the first short read the loop stops; the vectors keep their full size, with zeros past
    // that point, but complete() will be false.
    for (std::size_t k = 0; k < size && ok_; ++k) {
      value(x.c[k]);
      value(x.z[k]);
    }
  }
  void numbers(std::vector<double>& values) {
    std::size_t size = 0;
    value(size);
    if (!ok_ || size > bytes_.size()) {
      ok_ = false;
      return;
    }
    values.assign(size, 0.0);
    for (double& v : values) {
      value(v);
    }
  }
  // Trailing bytes, as from a longer or different message, also count as failure.
  bool complete() const { return ok_ && at_ == bytes_.size(); }

 private:
  const std::string& bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace

std::string encodeOptimum(const OptimumReport& report) {
  Writer out;
  const OptimumResult& s = report.secondBest;
  out.value(s.status);
  out.text(s.solverStatus);
  out.text(s.start);
  out.allocation(s.allocation);
  out.value(s.welfare);
  out.value(s.budgetMultiplier);
  out.value(s.iterations);
  out.value(s.global);
  out.value(s.check.largestViolation);
  out.value(s.check.budgetGap);
  out.value(s.check.withinBounds);
  out.value(s.check.incomeRises);
  out.value(s.check.passed);
  out.value(s.bunchedGroups.size());
  for (const auto& group : s.bunchedGroups) {
    out.value(group.first);
    out.value(group.second);
  }
  const FirstBestResult& f = report.firstBest;
  out.value(f.solved);
  out.text(f.solverStatus);
  out.allocation(f.allocation);
  out.value(f.welfare);
  return out.bytes();
}

bool decodeOptimum(const std::string& bytes, OptimumReport& report) {
  Reader in(bytes);
  OptimumResult& s = report.secondBest;
  in.value(s.status);
  in.text(s.solverStatus);
  in.text(s.start);
  in.allocation(s.allocation);
  in.value(s.welfare);
  in.value(s.budgetMultiplier);
  in.value(s.iterations);
  in.value(s.global);
  in.value(s.check.largestViolation);
  in.value(s.check.budgetGap);
  in.value(s.check.withinBounds);
  in.value(s.check.incomeRises);
  in.value(s.check.passed);
  std::size_t groups = 0;
  in.value(groups);
  // The cap on k stops a corrupt count from looping far past what the message could hold. Groups
  // are appended to whatever the report already holds.
  for (std::size_t k = 0; k < groups && k <= bytes.size(); ++k) {
    std::pair<TypeIndex, TypeIndex> group;
    in.value(group.first);
    in.value(group.second);
    s.bunchedGroups.push_back(group);
  }
  FirstBestResult& f = report.firstBest;
  in.value(f.solved);
  in.text(f.solverStatus);
  in.allocation(f.allocation);
  in.value(f.welfare);
  return in.complete();
}

std::string encodeEconomy(const Economy& e) {
  Writer out;
  out.value(e.skills.types);
  out.value(e.skills.logMean);
  out.value(e.skills.logSd);
  out.value(e.skills.gridStart);
  out.value(e.skills.gridStep);
  out.numbers(e.skills.levels);
  out.value(e.preferences.leisureWeight);
  out.value(e.preferences.maxHours);
  out.value(e.preferences.minConsumption);
  out.value(e.welfare.criterion);
  out.value(e.welfare.aversion);
  out.value(e.government.revenuePerType);
  out.value(e.flatTax.rateFrom);
  out.value(e.flatTax.rateTo);
  out.value(e.flatTax.rateStep);
  out.value(e.refinement.initialStep);
  out.value(e.refinement.minStep);
  out.value(e.refinement.balanceLimit);
  out.value(e.refinement.maxPasses);
  return out.bytes();
}

bool decodeEconomy(const std::string& bytes, Economy& e) {
  Reader in(bytes);
  in.value(e.skills.types);
  in.value(e.skills.logMean);
  in.value(e.skills.logSd);
  in.value(e.skills.gridStart);
  in.value(e.skills.gridStep);
  in.numbers(e.skills.levels);
  in.value(e.preferences.leisureWeight);
  in.value(e.preferences.maxHours);
  in.value(e.preferences.minConsumption);
  in.value(e.welfare.criterion);
  in.value(e.welfare.aversion);
  in.value(e.government.revenuePerType);
  in.value(e.flatTax.rateFrom);
  in.value(e.flatTax.rateTo);
  in.value(e.flatTax.rateStep);
  in.value(e.refinement.initialStep);
  in.value(e.refinement.minStep);
  in.value(e.refinement.balanceLimit);
  in.value(e.refinement.maxPasses);
  return in.complete();
}

}  // namespace optimal_tax
