#include "output/atomic_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace optimal_tax {

namespace {

// Paths the signal handler removes: temporary files (unlink) and created
// directories (rmdir). Fixed slots of fixed size, so that the handler, which
// may run at any moment, touches no allocated memory; a slot counts only
// once its path is complete.
constexpr int kSlots = 16;
constexpr std::size_t kPathBytes = 4096;

struct CleanupSlot {
  char path[kPathBytes];
  volatile std::sig_atomic_t inUse;
  volatile std::sig_atomic_t isDirectory;
};

CleanupSlot gSlots[kSlots];

const int kCaughtSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGPIPE, SIGALRM,
                              SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU};

int remember(const std::string& path, bool isDirectory) {
  if (path.size() >= kPathBytes) {
    return -1;
  }
  for (int k = 0; k < kSlots; ++k) {
    if (gSlots[k].inUse == 0) {
      std::memcpy(gSlots[k].path, path.c_str(), path.size() + 1);
      gSlots[k].isDirectory = isDirectory ? 1 : 0;
      gSlots[k].inUse = 1;
      return k;
    }
  }
  return -1;
}

void forget(int slot) {
  if (slot >= 0) {
    gSlots[slot].inUse = 0;
  }
}

}  // namespace

void removeTemporaries() {
  // Files first, then directories innermost (latest) first.
  for (int k = 0; k < kSlots; ++k) {
    if (gSlots[k].inUse != 0 && gSlots[k].isDirectory == 0) {
      ::unlink(gSlots[k].path);
    }
  }
  for (int k = kSlots - 1; k >= 0; --k) {
    if (gSlots[k].inUse != 0 && gSlots[k].isDirectory != 0) {
      ::rmdir(gSlots[k].path);
    }
  }
}

namespace {

void removeRemembered(int signal) {
  removeTemporaries();
  ::signal(signal, SIG_DFL);
  ::raise(signal);  // delivered with its default action once the handler returns
}

// Signals blocked while a temporary name comes into being and is recorded,
// so that no handler runs between the two.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kCaughtSignals) {
      sigaddset(&set, signal);
    }
    ::sigprocmask(SIG_BLOCK, &set, &previous_);
  }
  ~SignalsBlocked() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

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

// Writes, sets the permissions and flushes to disk; 0 or the error.
int fillAndSync(int fd, std::string_view contents) {
  if (!writeAll(fd, contents) || ::fchmod(fd, createdFileMode()) != 0 || ::fsync(fd) != 0) {
    return errno;
  }
  return 0;
}

std::filesystem::path directoryOf(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

// Flushes the directory itself, so that a rename in it is on disk. File
// systems that cannot sync a directory (EINVAL) are taken at their word.
int syncDirectory(const std::filesystem::path& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return errno;
  }
  int error = ::fsync(fd) != 0 && errno != EINVAL ? errno : 0;
  ::close(fd);
  return error;
}

std::string hiddenTemplate(const std::filesystem::path& path) {
  std::string hiddenName = ".";
  hiddenName += path.filename().string();
  hiddenName += ".XXXXXX";
  std::filesystem::path pattern = path;
  pattern.replace_filename(hiddenName);
  return pattern.string();
}

// Renames the named temporary file over the target and syncs the directory;
// the temporary name is removed on failure. 0 or the error.
int renameIntoPlace(const std::string& temporary, const std::filesystem::path& path, int slot) {
  int error = 0;
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    error = errno;
    ::unlink(temporary.c_str());
  }
  forget(slot);
  if (error == 0) {
    error = syncDirectory(directoryOf(path));
  }
  return error;
}

// A hidden name for the complete unnamed file: the pattern's XXXXXX become
// digits of the process id and the attempt, so that concurrent runs differ.
std::string hiddenName(const std::string& pattern, unsigned attempt) {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "%06x",
                (static_cast<unsigned>(::getpid()) * 131u + attempt) & 0xffffffu);
  return pattern.substr(0, pattern.size() - 6) + suffix;
}

constexpr int kUnsupported = -1;

// The unnamed way; kUnsupported when the system does not offer it, so that
// the caller falls back to a named temporary file.
int replaceThroughUnnamedFile(const std::filesystem::path& path, std::string_view contents) {
  const int fd = ::open(directoryOf(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int error = errno;
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL ? kUnsupported : error;
  }
  int error = fillAndSync(fd, contents);
  if (error != 0) {
    ::close(fd);
    return error;
  }
  // Give the complete file a hidden name, then rename it over the target.
  const std::string procPath = "/proc/self/fd/" + std::to_string(fd);
  const std::string pattern = hiddenTemplate(path);
  std::string temporary;
  int slot = -1;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    temporary = hiddenName(pattern, attempt);
    const SignalsBlocked blocked;
    error =
        ::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0
            ? 0
            : errno;
    if (error == 0) {
      slot = remember(temporary, false);
      break;
    }
    if (error != EEXIST) {
      break;
    }
  }
  ::close(fd);
  if (error == ENOENT) {
    return kUnsupported;  // no /proc to name the file through
  }
  return error != 0 ? error : renameIntoPlace(temporary, path, slot);
}

int replaceThroughNamedFile(const std::filesystem::path& path, std::string_view contents) {
  std::string temporary = hiddenTemplate(path);
  int fd = -1;
  int slot = -1;
  {
    const SignalsBlocked blocked;
    fd = ::mkstemp(temporary.data());
    if (fd < 0) {
      return errno;
    }
    slot = remember(temporary, false);
  }
  int error = fillAndSync(fd, contents);
  if (::close(fd) != 0 && error == 0) {
    error = errno;
  }
  if (error != 0) {
    ::unlink(temporary.c_str());
    forget(slot);
    return error;
  }
  return renameIntoPlace(temporary, path, slot);
}

}  // namespace

WriteOutcome replaceFileContents(const std::filesystem::path& path, std::string_view contents,
                                 TemporaryFile how) {
  int error = kUnsupported;
  if (how == TemporaryFile::UnnamedWherePossible) {
    error = replaceThroughUnnamedFile(path, contents);
  }
  if (error == kUnsupported) {
    error = replaceThroughNamedFile(path, contents);
  }
  return error == 0 ? WriteOutcome{} : failure(error);
}

std::string CreatedDirectories::create(const std::filesystem::path& directory) {
  // The missing ancestors, outermost first.
  std::vector<std::filesystem::path> missing;
  for (std::filesystem::path at = directory; !at.empty(); at = at.parent_path()) {
    std::error_code ignored;
    if (std::filesystem::exists(std::filesystem::symlink_status(at, ignored)) ||
        at == at.parent_path()) {
      break;
    }
    missing.insert(missing.begin(), at);
  }
  for (const std::filesystem::path& at : missing) {
    const SignalsBlocked blocked;
    if (::mkdir(at.c_str(), 0777) != 0) {
      return std::strerror(errno);
    }
    paths_.push_back(at);
    slots_.push_back(remember(at.string(), true));
  }
  std::error_code error;
  if (!std::filesystem::is_directory(directory, error)) {
    return error ? error.message() : std::strerror(ENOTDIR);
  }
  return "";
}

void CreatedDirectories::removeAll() {
  for (auto at = paths_.rbegin(); at != paths_.rend(); ++at) {
    ::rmdir(at->c_str());
  }
  keep();
}

void CreatedDirectories::keep() {
  for (int slot : slots_) {
    forget(slot);
  }
  paths_.clear();
  slots_.clear();
}

void removeTemporariesOnSignals() {
  struct sigaction action {};
  action.sa_handler = removeRemembered;
  sigemptyset(&action.sa_mask);
  for (int signal : kCaughtSignals) {
    sigaddset(&action.sa_mask, signal);
  }
  for (int signal : kCaughtSignals) {
    struct sigaction previous {};
    ::sigaction(signal, nullptr, &previous);
    if (previous.sa_handler == SIG_IGN) {
      continue;  // a signal the caller chose to ignore stays ignored (nohup)
    }
    ::sigaction(signal, &action, nullptr);
  }
}

bool occupyClosedStandardDescriptors() {
  bool outputClosed = false;
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      outputClosed = outputClosed || fd == 1;
      const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (opened >= 0 && opened != fd) {
        ::dup2(opened, fd);
        ::close(opened);
      }
    }
  }
  return outputClosed;
}

}  // namespace optimal_tax
