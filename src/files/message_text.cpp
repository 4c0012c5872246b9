#include "files/message_text.hpp"

#include <cstdio>

namespace optimal_tax {

namespace {

// The length of the well-formed UTF-8 sequence that starts text[k], or 0
// where the bytes there are not one: a stray continuation byte, a lead byte
// without its continuations, an overlong form, a surrogate or a code point
// beyond U+10FFFF. The ranges are those of the encoding's own table.
std::size_t utf8SequenceAt(std::string_view text, std::size_t k) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(k);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    low = lead == 0xe0 ? 0xa0 : 0x80;   // no overlong forms
    high = lead == 0xed ? 0x9f : 0xbf;  // no surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    low = lead == 0xf0 ? 0x90 : 0x80;   // no overlong forms
    high = lead == 0xf4 ? 0x8f : 0xbf;  // nothing beyond U+10FFFF
  } else {
    return 0;
  }
  if (k + length > text.size() || byte(k + 1) < low || byte(k + 1) > high) {
    return 0;
  }
  for (std::size_t m = 2; m < length; ++m) {
    if (byte(k + m) < 0x80 || byte(k + m) > 0xbf) {
      return 0;
    }
  }
  return length;
}

void appendEscaped(std::string& out, unsigned char c) {
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\x%02x", c);
  out += escape;
}

}  // namespace

std::string printable(std::string_view text, std::size_t maxBytes) {
  std::string out;
  std::size_t k = 0;
  while (k < text.size()) {
    if (out.size() >= maxBytes) {
      // A cut never splits an escape or a character.
      return out + "...";
    }
    const auto c = static_cast<unsigned char>(text[k]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7f) {
      appendEscaped(out, c);
    } else if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (const std::size_t length = utf8SequenceAt(text, k);
               length > 0 && !(c == 0xc2 && static_cast<unsigned char>(text[k + 1]) < 0xa0)) {
      // A whole character, except the C1 controls U+0080..U+009F, which
      // some terminals obey as escape sequences.
      out.append(text.substr(k, length));
      k += length;
      continue;
    } else {
      // A byte that is no part of a character: shown, never passed on, so
      // that every message is valid UTF-8 (as JSON requires).
      appendEscaped(out, c);
    }
    ++k;
  }
  return out;
}

std::string quotedValue(std::string_view text) {
  return "\"" + printable(text, kQuotedValueBytes) + "\"";
}

}  // namespace optimal_tax
