// Text from a file, a user or another process, made fit for one message
// line: control characters escaped, and every byte that is no part of a
// UTF-8 character shown as an escape, so that the line is valid UTF-8 (a
// JSON writer refuses anything else) and cannot drive the terminal.
#include "files/message_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace optimal_tax {
namespace {

TEST(Printable, EscapesControlsAndBytesThatAreNoCharacter) {
  struct Case {
    const char* what;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"plain text", "solved", "solved"},
      {"controls", "a\nb\tc\rd\x1b[2J\x7f", "a\\nb\\tc\\rd\\x1b[2J\\x7f"},
      {"characters of two, three and four bytes", "\xc3\xa9 \xe9\x99\x90 \xf0\x9f\x98\x80",
       "\xc3\xa9 \xe9\x99\x90 \xf0\x9f\x98\x80"},
      {"a Latin-1 byte", "caf\xe9!", "caf\\xe9!"},
      {"a stray continuation byte", "\x80x", "\\x80x"},
      {"a lead byte cut short", "ab\xe9\x99", "ab\\xe9\\x99"},
      {"an overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
      {"an overlong of three bytes", "\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
      {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"a C1 control (CSI)",
       "\xc2\x9b"
       "2J",
       "\\xc2\\x9b2J"},
      {"the first character after the C1 controls", "\xc2\xa0", "\xc2\xa0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(printable(c.text), c.shown) << c.what;
  }
}

TEST(Printable, ACutSplitsNeitherAnEscapeNorACharacter) {
  // Four bytes allowed: the first character of three bytes fits whole, the
  // second does not start; an escape of four bytes is never halved.
  EXPECT_EQ(printable("\xe9\x99\x90\xe9\x99\x90", 4), "\xe9\x99\x90\xe9\x99\x90");
  EXPECT_EQ(printable("\xe9\x99\x90\xe9\x99\x90x", 3), "\xe9\x99\x90...");
  EXPECT_EQ(printable("a\x01\x02", 2), "a\\x01...");
  EXPECT_EQ(quotedValue(std::string(100, 'x')), "\"" + std::string(60, 'x') + "...\"");
}

}  // namespace
}  // namespace optimal_tax
