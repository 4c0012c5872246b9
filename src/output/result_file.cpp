/*
 * Builds the result file's text and writes it by replacing the file whole. resultRows turns an
 * allocation into rows of income and marginal rate for neighbouring types whose income rises.
 * resultFileText puts two fixed header lines first and writes each row as two fixed-format numbers
 * separated by a comma. replaceFileContents writes a hidden temporary file beside the target,
 * syncs it and renames it over the target. So a reader sees either the old file or the new one.
 */
#include "output/result_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "output/fixed_format.hpp"

namespace optimal_tax {

namespace {

// "Vandroope(1971)の追試" and "課税前所得,限界税率" in Shift_JIS.
constexpr std::string_view kTitleLine = "Vandroope(1971)\x82\xcc\x92\xc7\x8e\x8e\r\n";
// Written byte for byte as they stand; every line of the file ends in CR LF.
constexpr std::string_view kHeadingLine =
    "\x89\xdb\x90\xc5\x91\x4f\x8f\x8a\x93\xbe\x2c\x8c\xc0\x8a\x45\x90\xc5\x97\xa6\r\n";
constexpr std::string_view kLineEnd = "\r\n";

WriteOutcome failure(int error) {
  return WriteOutcome{false, std::strerror(error)};
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// The permissions a newly created file gets from the process's umask: the
// temporary file starts private, the result file should not stay so.
mode_t createdFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

// Pair i reads type i+1, so reportedPairs must stay below the number of types. Pairs whose income
// does not rise are left out, so there can be fewer rows than pairs. For example, z rising from
// 100 to 200 with c rising from 90 to 170 gives a row of income 100 and rate 1 − 80/100 = 0.2.
ResultRows resultRows(const Allocation& allocation, int reportedPairs) {
  ResultRows result;
  result.reserve(static_cast<std::size_t>(reportedPairs));
  for (TypeIndex i = 1; i <= reportedPairs; ++i) {
    const double dz = allocation.z[i + 1] - allocation.z[i];
    const double dc = allocation.c[i + 1] - allocation.c[i];
    if (dz > 0.0) {
      result.push_back(ResultRow{i, allocation.z[i], 1.0 - dc / dz});
    }
  }
  return result;
}

std::string resultFileText(const Allocation& allocation, int reportedPairs) {
  std::string text;
  text += kTitleLine;
  text += kHeadingLine;
  for (const ResultRow& row : resultRows(allocation, reportedPairs)) {
    text += formatFixed(row.income);
    text += ',';
    text += formatFixed(row.rate);
    text += kLineEnd;
  }
  return text;
}

WriteOutcome replaceFileContents(const std::filesystem::path& path, std::string_view contents) {
  // The temporary name is the target's name with a leading dot and six characters from mkstemp,
  // for example .name.XXXXXX. It is created in the target's own directory, so the rename stays
  // within one file system.
  std::string hiddenName = ".";
  hiddenName += path.filename().string();
  hiddenName += ".XXXXXX";
  std::filesystem::path pattern = path;
  pattern.replace_filename(hiddenName);
  std::string temporary = pattern.string();
  // mkstemp creates the file private. The fchmod below gives it the mode the umask would give a
  // new file.
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    return failure(errno);
  }
  int error = 0;
  // The fsync comes before the rename, so the new contents are on disk before the name points at
  // them. Whichever step fails leaves its error in errno.
  if (!writeAll(fd, contents) || ::fchmod(fd, createdFileMode()) != 0 || ::fsync(fd) != 0) {
    error = errno;
  }
  // A close error counts only if nothing failed before it.
  if (::close(fd) != 0 && error == 0) {
    error = errno;
  }
  if (error == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = errno;
  }
  // On any failure the temporary file is removed and the target keeps its old contents.
  if (error != 0) {
    ::unlink(temporary.c_str());
    return failure(error);
  }
  return WriteOutcome{};
}

WriteOutcome writeResults(const Allocation& allocation, int reportedPairs,
                          const std::filesystem::path& directory) {
  return replaceFileContents(directory / kResultFileName,
                             resultFileText(allocation, reportedPairs));
}

}  // namespace optimal_tax
