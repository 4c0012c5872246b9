// A stand-in for the solver program that answers with bytes no report
// should believe, and never stops: with BABBLE=garbage, endless bytes that
// are no message; with BABBLE=long, a header announcing a body of 60 MB and
// then endless bytes. The report must stay within its limits and say so.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "protocol/messages.hpp"

int main() {
  const char* mode = std::getenv("BABBLE");
  std::string chunk(65536, 'x');
  if (mode != nullptr && std::strcmp(mode, "long") == 0) {
    // magic "OTAX", the protocol's version, kind 2 (an optimum's answer), 60 MB.
    const unsigned char header[16] = {
        0x4f, 0x54, 0x41, 0x58, optimal_tax::kProtocolVersion, 0, 2, 0, 0, 0, 0xc0, 0x03,
        0,    0,    0,    0};
    if (::write(STDOUT_FILENO, header, sizeof header) != sizeof header) {
      return 1;
    }
  }
  for (;;) {
    if (::write(STDOUT_FILENO, chunk.data(), chunk.size()) < 0) {
      return 1;
    }
  }
}
