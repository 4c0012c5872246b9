/*
 * Reads a whole file into text, appending to what it already holds, and returns the reason as a
 * message when the file cannot be read. The file is opened without blocking, checked with fstat to
 * be a regular file within maxBytes, and only then read in 64 KiB pieces.
 */
#include "report/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace optimal_tax {

std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::size_t maxBytes,
                                           const std::string& what, std::string& text) {
  // The MiB figure is rounded down by the shift: a limit of 1048576 bytes reads as 1 MiB.
  const std::string tooLarge = "is larger than the " + std::to_string(maxBytes) + " bytes (" +
                               std::to_string(maxBytes >> 20) + " MiB) " + what + " may have";
  // O_NONBLOCK keeps the open itself from waiting on a FIFO with no writer, so the type check
  // below can refuse it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    return std::string("cannot be read: ") + std::strerror(errno);
  }
  struct stat status {};
  std::optional<std::string> problem;
  if (::fstat(fd, &status) != 0) {
    problem = std::string("cannot be read: ") + std::strerror(errno);
  } else if (S_ISDIR(status.st_mode)) {
    problem = "cannot be read: Is a directory";
  } else if (!S_ISREG(status.st_mode)) {
    problem =
        "is not a regular file (a pipe, a device or a socket); " + what + " is a regular file";
  } else if (status.st_size > static_cast<off_t>(maxBytes)) {
    problem = tooLarge;
  } else if (::fcntl(fd, F_SETFL, O_RDONLY) != 0) {
    problem = std::string("cannot be read: ") + std::strerror(errno);
  }
  char buffer[65536];
  while (!problem) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // A read cut short by a signal is retried, not reported as an error.
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      problem = std::string("cannot be read: ") + std::strerror(errno);
    } else if (got == 0) {
      break;
    } else if (text.size() + static_cast<std::size_t>(got) > maxBytes) {
      // A file that grows while it is read, or one whose size the system
      // does not tell.
      problem = tooLarge;
    } else {
      text.append(buffer, static_cast<std::size_t>(got));
    }
  }
  ::close(fd);
  return problem;
}

}  // namespace optimal_tax
