/*
 * Writes and reads the protocol's bytes: WireWriter appends each field little-endian to one
 * growing string, and WireReader walks a borrowed string with a cursor. Each fixed-width read goes
 * through unsignedOf, which on a short read sets the failed flag and returns 0. Later reads then
 * also give zeros, so a caller checks ok() or complete() once at the end. Counts are checked
 * against their field's limit and the bytes left before any vector is sized.
 */
#include "protocol/wire_format.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace optimal_tax {

namespace {

// Byte k holds bits 8k to 8k+7, so 0x0102 at width 2 gives the bytes 0x02 then 0x01.
void appendLittleEndian(std::string& bytes, std::uint64_t value, int width) {
  for (int k = 0; k < width; ++k) {
    bytes.push_back(static_cast<char>((value >> (8 * k)) & 0xffu));
  }
}

}  // namespace

void WireWriter::u8(std::uint8_t value) {
  appendLittleEndian(bytes_, value, 1);
}
void WireWriter::u16(std::uint16_t value) {
  appendLittleEndian(bytes_, value, 2);
}
void WireWriter::u32(std::uint32_t value) {
  appendLittleEndian(bytes_, value, 4);
}
void WireWriter::u64(std::uint64_t value) {
  appendLittleEndian(bytes_, value, 8);
}
void WireWriter::i64(std::int64_t value) {
  u64(static_cast<std::uint64_t>(value));
}
void WireWriter::f64(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  u64(bits);
}

void WireWriter::text(const std::string& value) {
  // Longer text is cut at the limit the reader enforces.
  const std::size_t size = std::min<std::size_t>(value.size(), kMaxWireText);
  // The count written is the cut size, so the reader takes exactly the bytes that follow.
  u64(size);
  bytes_.append(value, 0, size);
}

void WireWriter::lines(const std::vector<std::string>& values) {
  // A longer list keeps only its first kMaxWireLines entries.
  const std::size_t count = std::min<std::size_t>(values.size(), kMaxWireLines);
  u64(count);
  for (std::size_t k = 0; k < count; ++k) {
    text(values[k]);
  }
}

// Nothing is cut here; the reader's maxCount decides whether the list is accepted.
void WireWriter::numbers(const std::vector<double>& values) {
  u64(values.size());
  for (double v : values) {
    f64(v);
  }
}

// Each slot is written as its c then its z, 16 bytes a pair; z is indexed by the size of c.
void WireWriter::allocation(const Allocation& value) {
  u64(value.c.size());
  for (std::size_t k = 0; k < value.c.size(); ++k) {
    f64(value.c[k]);
    f64(value.z[k]);
  }
}

std::uint64_t WireReader::unsignedOf(int width) {
  // at_ never passes the end, so the subtraction cannot wrap; a reader already failed stays failed
  // and gives 0.
  if (!ok_ || bytes_.size() - at_ < static_cast<std::size_t>(width)) {
    ok_ = false;
    return 0;
  }
  std::uint64_t value = 0;
  for (int k = 0; k < width; ++k) {
    value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes_[at_ + k])) << (8 * k);
  }
  at_ += static_cast<std::size_t>(width);
  return value;
}

std::uint8_t WireReader::u8() {
  return static_cast<std::uint8_t>(unsignedOf(1));
}
std::uint16_t WireReader::u16() {
  return static_cast<std::uint16_t>(unsignedOf(2));
}
std::uint32_t WireReader::u32() {
  return static_cast<std::uint32_t>(unsignedOf(4));
}
std::uint64_t WireReader::u64() {
  return unsignedOf(8);
}
std::int64_t WireReader::i64() {
  return static_cast<std::int64_t>(unsignedOf(8));
}
double WireReader::f64() {
  const std::uint64_t bits = unsignedOf(8);
  double value = 0.0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

bool WireReader::truth() {
  const std::uint8_t value = u8();
  // Any byte other than 0 or 1 fails the reader.
  if (value > 1) {
    ok_ = false;
  }
  return value == 1;
}

int WireReader::enumeration(int count) {
  const std::uint64_t value = u64();
  // With count 3, the values 0, 1 and 2 pass; 3 fails and gives 0.
  if (value >= static_cast<std::uint64_t>(count)) {
    ok_ = false;
    return 0;
  }
  return static_cast<int>(value);
}

int WireReader::integer() {
  const std::int64_t value = i64();
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
    ok_ = false;
    return 0;
  }
  return static_cast<int>(value);
}

std::uint64_t WireReader::count(std::uint64_t maxCount, std::uint64_t entryBytes) {
  const std::uint64_t value = u64();
  const std::uint64_t left = ok_ ? bytes_.size() - at_ : 0;
  // Dividing the bytes left avoids overflowing value times entryBytes: with 10 bytes left and
  // 8-byte entries, at most 1 entry passes.
  if (!ok_ || value > maxCount || (entryBytes > 0 && value > left / entryBytes)) {
    ok_ = false;
    return 0;
  }
  return value;
}

std::string WireReader::text() {
  const std::uint64_t size = count(kMaxWireText, 1);
  if (!ok_) {
    return "";
  }
  std::string value = bytes_.substr(at_, static_cast<std::size_t>(size));
  at_ += static_cast<std::size_t>(size);
  return value;
}

std::vector<std::string> WireReader::lines() {
  // Each line needs at least its own 8-byte count, which bounds the list by the bytes left.
  const std::uint64_t size = count(kMaxWireLines, 8);
  std::vector<std::string> values;
  for (std::uint64_t k = 0; k < size && ok_; ++k) {
    values.push_back(text());
  }
  return values;
}

std::vector<double> WireReader::numbers(std::uint64_t maxCount) {
  const std::uint64_t size = count(maxCount, 8);
  // A failed count gives 0, so nothing is allocated for a bad size.
  std::vector<double> values(static_cast<std::size_t>(size));
  for (double& v : values) {
    v = f64();
  }
  return values;
}

Allocation WireReader::allocation() {
  // Slot 0 and one slot per type.
  const std::uint64_t size = count(kMaxWireTypes + 1, 16);
  Allocation value;
  value.c.resize(static_cast<std::size_t>(size));
  value.z.resize(static_cast<std::size_t>(size));
  for (std::size_t k = 0; k < value.c.size(); ++k) {
    value.c[k] = f64();
    value.z[k] = f64();
  }
  return value;
}

}  // namespace optimal_tax
