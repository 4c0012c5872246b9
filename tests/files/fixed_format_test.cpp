/*
 * Checks formatFixed, which prints a double with six decimals and rounds a tie away from zero,
 * judging the tie on its 17 significant digits rather than on its exact binary value; infinities
 * and NaN come out as inf, -inf and nan. One test pins hand-picked cases. The other draws random
 * values and requires byte equality with printf's %f, except where isSeventeenDigitTie says the
 * two rules may part, and it counts those skips.
 */
#include "files/fixed_format.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace optimal_tax {
namespace {

TEST(FormatFixed, RoundsHalfUpFromSeventeenSignificantDigits) {
  struct Case {
    const char* why;
    double value;
    const char* expected;
  };
  const Case cases[] = {
      {"six decimals, padded", 0.25, "0.250000"},
      {"minus sign, no plus sign or padding", -0.5, "-0.500000"},
      {"zero", 0.0, "0.000000"},
      {"stored just below ...4565, reads ...45650000 in 17 digits: up (printf: down)", 0.1234565,
       "0.123457"},
      {"the same tie below zero rounds away from it", -0.1234565, "-0.123457"},
      {"a carry into a new integer digit", 0.9999995, "1.000000"},
      {"a carry through every digit", 99.9999995, "100.000000"},
      {"reads 9.9999994999999995: down", 9.9999995, "9.999999"},
      {"a tiny negative keeps its sign", -1e-9, "-0.000000"},
      {"negative zero keeps its sign", -0.0, "-0.000000"},
      {"5e-7 reads 4.9999999999999998e-07: down", 5e-7, "0.000000"},
      {"1.5e-6 reads exactly 1.5e-6: up", 1.5e-6, "0.000002"},
      {"integer digits beyond the 17 significant ones are zeros", 1e20,
       "100000000000000000000.000000"},
      {"large value with a fraction", 123456.5, "123456.500000"},
      {"every digit kept", 4.25e-3, "0.004250"},
      {"positive infinity", std::numeric_limits<double>::infinity(), "inf"},
      {"negative infinity", -std::numeric_limits<double>::infinity(), "-inf"},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), "nan"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatFixed(c.value), c.expected) << c.why;
  }
}

// True when the 17 significant digits of v put it exactly half-way between
// two six-decimal numbers: the only values where the rule and printf may part.
bool isSeventeenDigitTie(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", 30, v);
  char digits[32];
  // Sixteen digits after the point in scientific form give 17 significant digits. For 0.1234565
  // this reads 1.2345650000000000e-01, so the exponent is -1, and the mantissa with its point
  // erased is 12345650000000000.
  const auto end =
      std::to_chars(digits, digits + sizeof digits, std::fabs(v), std::chars_format::scientific, 16)
          .ptr;
  const std::string scientific(digits, end);
  const int exponent = std::stoi(scientific.substr(scientific.find('e') + 1));
  std::string mantissa = scientific.substr(0, scientific.find('e'));
  mantissa.erase(1, 1);
  // Digits of weight 10^-7 and below within the 17: "5" followed by zeros.
  const int firstBelow = exponent + 7;
  // With exponent -1, firstBelow is 6 and the tail 50000000000 makes a tie. Below 10^-7 every kept
  // digit lies beyond six decimals, and from exponent 10 up none does, so neither range can hold a
  // tie.
  if (firstBelow < 0 || firstBelow >= 17) {
    return false;
  }
  const std::string tail = mantissa.substr(static_cast<std::size_t>(firstBelow));
  return tail[0] == '5' && tail.find_first_not_of('0', 1) == std::string::npos;
}

TEST(FormatFixed, AgreesWithPrintfAwayFromSeventeenDigitTies) {
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  int ties = 0;
  for (int k = 0; k < 20000; ++k) {
    // Scales cycle from 10^-3 to 10^5 so that ties are tried at many exponents, and the fixed seed
    // draws the same sample on every run.
    const double scale = std::pow(10.0, k % 9 - 3);
    // Half of the values sit on a six-decimal midpoint, where the rules differ.
    double value = unit(random) * scale;
    if (k % 2 == 0) {
      // Snapping to a six-decimal midpoint leaves the nearest double, which may read as an exact
      // 17-digit tie.
      value = (std::round(value * 1e6) + 0.5) / 1e6;
    }
    char printed[400];
    std::snprintf(printed, sizeof printed, "%f", value);
    if (isSeventeenDigitTie(value)) {
      ++ties;
      continue;
    }
    ASSERT_EQ(formatFixed(value), printed) << "value " << value;
  }
  // Without this check, a sample that never reached a tie would pass without testing the skipped
  // case at all.
  EXPECT_GT(ties, 0) << "the sample should reach the ties it skips";
}

}  // namespace
}  // namespace optimal_tax
