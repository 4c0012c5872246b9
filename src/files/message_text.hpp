// Text that reaches a terminal in a one-line message.
//
// A value a user typed or a file held is quoted in messages, but only a
// short prefix of it (a 10 MB value echoed in full is no message), with
// every control character escaped, so that a newline or an escape sequence
// in it can neither split the line nor drive the terminal, and every byte
// that is no part of a UTF-8 character escaped too: a message is always
// valid UTF-8, which a JSON document must be.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace optimal_tax {

// The longest prefix of a value a message quotes, in bytes.
inline constexpr std::size_t kQuotedValueBytes = 60;
// The longest message line, in bytes, before it is cut.
inline constexpr std::size_t kMessageLineBytes = 1000;

// text with its control characters escaped (\n, \t, \r, \e as \x1b, the
// C1 controls U+0080..U+009F as their two bytes), every byte outside a
// well-formed UTF-8 character as \xNN, and cut after maxBytes bytes
// (never inside an escape or a character), "..." marking the cut.
std::string printable(std::string_view text, std::size_t maxBytes = kMessageLineBytes);

// "text" as a message quotes a value: printable, at most kQuotedValueBytes.
std::string quotedValue(std::string_view text);

}  // namespace optimal_tax
