#include "files/out_of_memory.hpp"

#include <unistd.h>

#include <cstring>
#include <new>

#include "files/atomic_file.hpp"

namespace optimal_tax {

namespace {

const char* gMessage = "out of memory\n";

void reportAndExit() {
  // Nothing here allocates: a plain write, the cleanup, and _exit.
  const ssize_t ignored = ::write(STDERR_FILENO, gMessage, std::strlen(gMessage));
  (void)ignored;
  removeTemporaries();
  ::_exit(1);
}

}  // namespace

void exitOnOutOfMemory(const char* message) {
  gMessage = message;
  std::set_new_handler(reportAndExit);
}

}  // namespace optimal_tax
