// Fixed-point text of a number with six decimals, as the result file shows it.
//
// The value is first written to 17 significant decimal digits (enough to
// identify any double), and those digits are rounded half up to six decimals:
// 0.1234565 (stored as 0.12345649999999999680...) reads 0.12345650000000000
// and becomes 0.123457. An optional minus sign, the integer digits, a point
// and exactly six decimals; no padding, no plus sign. A negative value that
// rounds to zero keeps its sign (-0.000000), as does negative zero.
// Non-finite values read inf, -inf, nan or -nan.
#pragma once

#include <string>

namespace optimal_tax {

std::string formatFixed(double value);

// The shortest text that reads back as the same double: 0.8, not
// 0.80000000000000004 (for CSV files and chart attributes).
std::string shortestText(double value);

// 17 significant digits, printf's "%.17g": enough to give back every
// double, in the fixed width tables' columns keep (the allocation table, the
// list of incomes no skill chooses).
std::string seventeenDigits(double value);

}  // namespace optimal_tax
