/*
 * Turns a double into text three ways: six fixed decimals rounded by hand from 17 significant
 * digits, printf's "%.17g", and std::to_chars's shortest round-trip form. formatFixed never relies
 * on printf's own rounding. It reads the digits and the decimal exponent of to_chars's scientific
 * form and rebuilds the fixed text from them, so the result depends only on those 17 digits.
 */
#include "files/fixed_format.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace optimal_tax {

namespace {

// to_chars is given kSignificantDigits - 1 as its precision, because scientific precision counts
// only the digits after the point.
constexpr int kSignificantDigits = 17;
constexpr int kDecimals = 6;

std::string nonFinite(double value) {
  const char* sign = std::signbit(value) ? "-" : "";
  return std::string(sign) + (std::isnan(value) ? "nan" : "inf");
}

}  // namespace

std::string formatFixed(double value) {
  if (!std::isfinite(value)) {
    return nonFinite(value);
  }
  // Scientific form d.dddddddddddddddde±XXX of the magnitude.
  std::array<char, 40> scientific{};
  const auto [end, error] =
      std::to_chars(scientific.data(), scientific.data() + scientific.size(), std::fabs(value),
                    std::chars_format::scientific, kSignificantDigits - 1);
  (void)error;  // the buffer holds any double in this form
  const std::string_view text(scientific.data(), static_cast<std::size_t>(end - scientific.data()));
  const std::size_t exponentAt = text.find('e');
  std::array<char, kSignificantDigits> digits{};
  int count = 0;
  for (std::size_t k = 0; k < exponentAt; ++k) {
    if (text[k] != '.') {
      digits[count++] = text[k];
    }
  }
  // The text after 'e' carries its sign, so "e-01" reads as -1.
  const int exponent = std::atoi(text.data() + exponentAt + 1);

  // Decimal digit of weight 10^w, for w from max(exponent, 0) down to -7.
  auto digitAt = [&](int weight) -> int {
    const int index = exponent - weight;
    return (index >= 0 && index < kSignificantDigits) ? digits[index] - '0' : 0;
  };
  const int highest = exponent > 0 ? exponent : 0;
  // kept[0] is a spare leading digit for a carry; kept[1 + highest - w] holds weight w.
  std::string kept(static_cast<std::size_t>(highest + kDecimals + 2), '0');
  for (int weight = highest; weight >= -kDecimals; --weight) {
    kept[static_cast<std::size_t>(1 + highest - weight)] = static_cast<char>('0' + digitAt(weight));
  }
  if (digitAt(-kDecimals - 1) >= 5) {  // half up, from the 17 digits
    // The carry runs leftwards from the last decimal. 9.9999996 becomes 10.000000 by carrying into
    // kept[0], which is why that spare slot exists.
    for (std::size_t k = kept.size(); k-- > 0;) {
      if (kept[k] == '9') {
        kept[k] = '0';
      } else {
        ++kept[k];
        break;
      }
    }
  }
  const std::size_t integerDigits = kept.size() - kDecimals;
  // The spare digit is dropped when no carry reached it, and the digit of weight 0 always stays,
  // so a value below one reads 0.xxxxxx.
  std::size_t first = kept[0] == '0' ? 1 : 0;
  std::string result = std::signbit(value) ? "-" : "";
  result.append(kept, first, integerDigits - first);
  result += '.';
  result.append(kept, integerDigits, kDecimals);
  return result;
}

std::string seventeenDigits(double value) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

std::string shortestText(double value) {
  char buffer[40];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

}  // namespace optimal_tax
