#include "files/message_text.hpp"

#include <cstdio>

namespace optimal_tax {

std::string printable(std::string_view text, std::size_t maxBytes) {
  std::string out;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (out.size() >= maxBytes) {
      // A cut never splits an escape; it may split a UTF-8 sequence, which
      // the terminal shows as one unknown character.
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
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      out += escape;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string quotedValue(std::string_view text) {
  return "\"" + printable(text, kQuotedValueBytes) + "\"";
}

}  // namespace optimal_tax
