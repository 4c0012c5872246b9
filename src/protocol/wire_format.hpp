// The bytes of the protocol's messages: fixed-width little-endian integers
// and IEEE doubles (every bit kept), strings and lists after their counts.
//
// The reader trusts nothing it is given: every count is checked against the
// limit of its field and against the bytes that are left before anything is
// allocated, every enumeration and truth value against the values it can
// take, and a read past the end or a limit broken leaves the reader failed,
// so that one check at the end says whether the bytes were one whole,
// sound message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/tables.hpp"

namespace optimal_tax {

// Limits of single fields: a line of text, a list of lines, and the types of
// an allocation or a skill table.
inline constexpr std::uint64_t kMaxWireText = 4096;
inline constexpr std::uint64_t kMaxWireLines = 256;
inline constexpr std::uint64_t kMaxWireTypes = 1000000;

class WireWriter {
 public:
  void u8(std::uint8_t value);
  void u16(std::uint16_t value);
  void u32(std::uint32_t value);
  void u64(std::uint64_t value);
  void i64(std::int64_t value);
  void f64(double value);
  void truth(bool value) { u8(value ? 1 : 0); }
  void text(const std::string& value);
  void lines(const std::vector<std::string>& values);
  void numbers(const std::vector<double>& values);
  void allocation(const Allocation& value);

  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

class WireReader {
 public:
  explicit WireReader(const std::string& bytes) : bytes_(bytes) {}

  std::uint8_t u8();
  std::uint16_t u16();
  std::uint32_t u32();
  std::uint64_t u64();
  std::int64_t i64();
  double f64();
  bool truth();
  // An enumeration with values 0..count - 1.
  int enumeration(int count);
  // A whole number that fits an int.
  int integer();
  std::string text();
  std::vector<std::string> lines();
  // A list of at most maxCount numbers.
  std::vector<double> numbers(std::uint64_t maxCount);
  Allocation allocation();
  // A count of entries of entryBytes bytes each, at most maxCount, that the
  // bytes left can hold.
  std::uint64_t count(std::uint64_t maxCount, std::uint64_t entryBytes);

  bool ok() const { return ok_; }
  // Every byte read, and nothing wrong.
  bool complete() const { return ok_ && at_ == bytes_.size(); }
  void fail() { ok_ = false; }

 private:
  std::uint64_t unsignedOf(int width);

  const std::string& bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace optimal_tax
