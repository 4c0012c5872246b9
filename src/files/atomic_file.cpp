#include "files/atomic_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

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

// The longest file name a directory takes, and the most of a target's own
// name its hidden names carry: ".NAME.PID.XXXXXX" must fit beside a name
// of the longest length (a pid has at most 10 digits).
constexpr std::size_t kLongestName = 255;
// ".", ".", the pid, ".", the six characters mkstemp fills.
constexpr std::size_t kHiddenOverhead = 1 + 1 + 10 + 1 + 6;
constexpr std::size_t kHiddenNameBytes = kLongestName - kHiddenOverhead;

// The part of the target's name a hidden name carries.
std::string hiddenStem(const std::string& target) {
  return target.substr(0, std::min(target.size(), kHiddenNameBytes));
}

// The hidden name of a temporary file of this process for path:
// ".NAME.PID.XXXXXX", so that a later run can tell whose it is (NAME cut
// short where the whole would exceed the longest file name).
std::string hiddenTemplate(const std::filesystem::path& path) {
  std::string hiddenName = ".";
  hiddenName += hiddenStem(path.filename().string());
  hiddenName += "." + std::to_string(::getpid()) + ".XXXXXX";
  std::filesystem::path pattern = path;
  pattern.replace_filename(hiddenName);
  return pattern.string();
}

// The process id in a temporary name of ours for target (".NAME.PID.XXXXXX"),
// or 0 when the name is not one.
pid_t ownerOf(const std::string& entry, const std::string& target) {
  const std::string prefix = "." + hiddenStem(target) + ".";
  if (entry.compare(0, prefix.size(), prefix) != 0) {
    return 0;
  }
  const std::string rest = entry.substr(prefix.size());
  const std::size_t dot = rest.find('.');
  if (dot == 0 || dot == std::string::npos || dot > 10 || rest.size() - dot - 1 != 6) {
    return 0;
  }
  long pid = 0;
  for (std::size_t k = 0; k < dot; ++k) {
    if (rest[k] < '0' || rest[k] > '9') {
      return 0;
    }
    pid = pid * 10 + (rest[k] - '0');
  }
  return pid > 0 && pid <= 0x3fffffff ? static_cast<pid_t>(pid) : 0;
}

// Removes the temporary files for path that runs killed outright (SIGKILL,
// which no handler sees) left between naming a file and renaming it: those
// whose process is gone. A process that still runs keeps its file.
void removeLeftoversOfDeadRuns(const std::filesystem::path& path) {
  const std::string target = path.filename().string();
  std::error_code error;
  std::filesystem::directory_iterator entries(directoryOf(path), error);
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    const std::string name = entries->path().filename().string();
    const pid_t owner = ownerOf(name, target);
    if (owner != 0 && owner != ::getpid() && ::kill(owner, 0) != 0 && errno == ESRCH) {
      ::unlink(entries->path().c_str());
    }
  }
}

// A hidden name for the complete unnamed file: the pattern's XXXXXX become
// digits of the attempt, so that writes of one process differ.
std::string hiddenName(const std::string& pattern, unsigned attempt) {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "%06x", attempt & 0xffffffu);
  return pattern.substr(0, pattern.size() - 6) + suffix;
}

constexpr int kUnsupported = -1;

}  // namespace

// A file written and flushed in the target's directory, not yet in place:
// unnamed (an O_TMPFILE descriptor) where the system allows, a hidden named
// file otherwise.
class PreparedFile {
 public:
  PreparedFile() = default;
  PreparedFile(const PreparedFile&) = delete;
  PreparedFile& operator=(const PreparedFile&) = delete;
  ~PreparedFile() { discard(); }

  // 0 or the error.
  int prepare(const std::filesystem::path& target, std::string_view contents, TemporaryFile how) {
    target_ = target;
    removeLeftoversOfDeadRuns(target);
    int error = kUnsupported;
    if (how == TemporaryFile::UnnamedWherePossible) {
      error = prepareUnnamed(contents);
    }
    if (error == kUnsupported) {
      error = prepareNamed(contents);
    }
    return error;
  }

  // Names the file (if unnamed), renames it over the target and flushes the
  // directory; 0 or the error, the temporary file removed on failure.
  int place() {
    if (fd_ >= 0) {
      const int error = nameUnnamed();
      if (error != 0) {
        discard();
        return error == kUnsupported ? ENOTSUP : error;
      }
    }
    int error = 0;
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
      error = errno;
      ::unlink(temporary_.c_str());
    }
    forget(slot_);
    slot_ = -1;
    temporary_.clear();
    return error == 0 ? syncDirectory(directoryOf(target_)) : error;
  }

  void discard() {
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
    if (!temporary_.empty()) {
      ::unlink(temporary_.c_str());
      temporary_.clear();
    }
    forget(slot_);
    slot_ = -1;
  }

 private:
  int prepareUnnamed(std::string_view contents) {
    const int fd = ::open(directoryOf(target_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
      const int error = errno;
      return error == EOPNOTSUPP || error == EISDIR || error == EINVAL ? kUnsupported : error;
    }
    const int error = fillAndSync(fd, contents);
    if (error != 0) {
      ::close(fd);
      return error;
    }
    fd_ = fd;
    return 0;
  }

  int prepareNamed(std::string_view contents) {
    std::string temporary = hiddenTemplate(target_);
    int fd = -1;
    {
      const SignalsBlocked blocked;
      fd = ::mkstemp(temporary.data());
      if (fd < 0) {
        return errno;
      }
      temporary_ = temporary;
      slot_ = remember(temporary, false);
    }
    int error = fillAndSync(fd, contents);
    if (::close(fd) != 0 && error == 0) {
      error = errno;
    }
    if (error != 0) {
      discard();
    }
    return error;
  }

  // Gives the complete unnamed file a hidden name; kUnsupported without
  // /proc to name it through.
  int nameUnnamed() {
    const std::string procPath = "/proc/self/fd/" + std::to_string(fd_);
    const std::string pattern = hiddenTemplate(target_);
    int error = 0;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
      const std::string temporary = hiddenName(pattern, attempt);
      const SignalsBlocked blocked;
      error =
          ::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0
              ? 0
              : errno;
      if (error == 0) {
        temporary_ = temporary;
        slot_ = remember(temporary, false);
        break;
      }
      if (error != EEXIST) {
        break;
      }
    }
    ::close(fd_);
    fd_ = -1;
    return error == ENOENT ? kUnsupported : error;
  }

  std::filesystem::path target_;
  int fd_ = -1;
  std::string temporary_;
  int slot_ = -1;
};

WriteOutcome replaceFileContents(const std::filesystem::path& path, std::string_view contents,
                                 TemporaryFile how) {
  PreparedFile file;
  int error = file.prepare(path, contents, how);
  if (error == 0) {
    error = file.place();
  }
  if (error == ENOTSUP && how == TemporaryFile::UnnamedWherePossible) {
    // An unnamed file that cannot be named here (no /proc): the named way.
    return replaceFileContents(path, contents, TemporaryFile::Named);
  }
  return error == 0 ? WriteOutcome{} : failure(error);
}

namespace {

// Why a rename into path's directory would be refused for want of
// permission (EACCES, EPERM), or 0: the directory must be writable and
// searchable, and in a sticky directory a file of another user may be
// replaced only by its owner or the directory's.
int renameRefusal(const std::filesystem::path& path) {
  const std::filesystem::path directory = directoryOf(path);
  if (::access(directory.c_str(), W_OK | X_OK) != 0) {
    return errno == ENOENT ? 0 : errno;  // a directory still missing is made by add()
  }
  struct stat dir {};
  struct stat target {};
  const uid_t self = ::geteuid();
  if (self != 0 && ::stat(directory.c_str(), &dir) == 0 && (dir.st_mode & S_ISVTX) != 0 &&
      ::lstat(path.c_str(), &target) == 0 && target.st_uid != self && dir.st_uid != self) {
    return EPERM;
  }
  return 0;
}

// Exclusive locks on the directories a set of files goes into, taken in
// the order of their names (so that two runs never wait on each other in a
// circle) and held until the set is in place: runs that write one directory
// at once put their sets there one after the other, never mixed. Advisory
// (flock), among the runs of this program; a directory that cannot be
// opened is not locked, and its rename says why it fails.
class DirectoryLocks {
 public:
  explicit DirectoryLocks(const std::set<std::string>& directories) {
    for (const std::string& directory : directories) {
      const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) {
        continue;
      }
      while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
      }
      fds_.push_back(fd);
    }
  }
  ~DirectoryLocks() {
    for (int fd : fds_) {
      ::close(fd);  // closing the last descriptor releases the lock
    }
  }
  DirectoryLocks(const DirectoryLocks&) = delete;
  DirectoryLocks& operator=(const DirectoryLocks&) = delete;

 private:
  std::vector<int> fds_;
};

}  // namespace

// What stood at a target before a commit put a new file there: a second,
// hidden name for the same file, or nothing.
struct OutputFiles::KeptFile {
  std::filesystem::path target;
  bool existed = false;
  std::string keptAs;  // "" where there was nothing, or it could not be kept
  int slot = -1;

  // Drops the hidden name: the new file stays.
  void drop() {
    if (!keptAs.empty()) {
      ::unlink(keptAs.c_str());
    }
    forget(slot);
    slot = -1;
    keptAs.clear();
  }
};

OutputFiles::KeptFile OutputFiles::keepWhatStandsAt(const std::filesystem::path& path) {
  KeptFile kept;
  kept.target = path;
  struct stat status {};
  kept.existed = ::lstat(path.c_str(), &status) == 0;
  if (!kept.existed || !S_ISREG(status.st_mode)) {
    return kept;
  }
  const std::string pattern = hiddenTemplate(path);
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string name = hiddenName(pattern, 0xb00000u + attempt);
    const SignalsBlocked blocked;
    if (::link(path.c_str(), name.c_str()) == 0) {
      kept.keptAs = name;
      kept.slot = remember(name, false);
      break;
    }
    if (errno != EEXIST) {
      break;  // no second name here (no hard links): the old file cannot be put back
    }
  }
  return kept;
}

void OutputFiles::putBack(std::vector<KeptFile>& kept) {
  // The last entry is the target whose placing failed: it still holds the
  // old file, and its hidden name goes.
  for (std::size_t k = 0; k < kept.size(); ++k) {
    KeptFile& file = kept[k];
    const bool placed = k + 1 < kept.size();
    if (placed && !file.keptAs.empty()) {
      if (::rename(file.keptAs.c_str(), file.target.c_str()) == 0) {
        file.keptAs.clear();
      }
    } else if (placed && !file.existed) {
      ::unlink(file.target.c_str());
    }
    file.drop();
    syncDirectory(directoryOf(file.target));
  }
}

OutputFiles::OutputFiles() = default;
OutputFiles::~OutputFiles() {
  abandon();
}

std::string OutputFiles::add(const std::filesystem::path& path, std::string_view contents) {
  const std::filesystem::path directory = path.parent_path();
  if (!directory.empty()) {
    const std::string failure = created_.create(directory);
    if (!failure.empty()) {
      return describe(path, failure);
    }
  }
  auto file = std::make_unique<PreparedFile>();
  const int error = file->prepare(path, contents, TemporaryFile::UnnamedWherePossible);
  if (error != 0) {
    return describe(path, std::strerror(error));
  }
  files_.emplace_back(path, std::move(file));
  return "";
}

std::string OutputFiles::commit() {
  if (std::string refused = refusal(); !refused.empty()) {
    return refused;
  }
  return placeAll();
}

std::string OutputFiles::refusal() const {
  // Whatever would refuse a rename (a directory where a file goes) is
  // found before any file is put in place.
  for (const auto& [path, file] : files_) {
    std::error_code error;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(path, error))) {
      return describe(path, std::strerror(EISDIR));
    }
    // A device, a pipe or a socket (or a link to one) is never replaced by
    // a file: renaming over /dev/null would take the system's node away.
    const std::filesystem::file_status target = std::filesystem::status(path, error);
    if (!error && std::filesystem::exists(target) && !std::filesystem::is_regular_file(target) &&
        !std::filesystem::is_directory(target)) {
      return describe(path, "not a regular file (a device, a pipe or a socket)");
    }
  }
  // A rename the system would refuse for want of permission is found
  // before any file is put in place too.
  for (const auto& [path, file] : files_) {
    if (const int error = renameRefusal(path); error != 0) {
      return describe(path, std::strerror(error));
    }
  }
  return "";
}

std::string OutputFiles::placeAll() {
  std::set<std::string> directories;
  for (const auto& [path, file] : files_) {
    directories.insert(directoryOf(path).string());
  }
  const DirectoryLocks locked(directories);
  // From the first rename to the last, a signal waits: its handler would
  // remove the hidden names the earlier files are kept under, and the
  // directory would hold some new files and some old. It is delivered once
  // the whole set is in place (or put back), and ends the run then.
  const SignalsBlocked blocked;
  // Each file that stood at a target is kept under a hidden second name
  // until every new one is in place: a rename that fails after others
  // succeeded puts the earlier files back as they were.
  std::vector<KeptFile> kept;
  for (auto& [path, file] : files_) {
    kept.push_back(keepWhatStandsAt(path));
    const int error = file->place();
    if (error != 0) {
      putBack(kept);
      return describe(path, std::strerror(error));
    }
  }
  for (KeptFile& k : kept) {
    k.drop();
  }
  files_.clear();
  created_.keep();
  return "";
}

void OutputFiles::abandon() {
  files_.clear();  // each prepared file removes itself
  created_.removeAll();
}

std::string OutputFiles::describe(const std::filesystem::path& path, const std::string& reason) {
  return "\"" + path.string() + "\": " + reason;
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
      // Another run made it in the meantime: it is there, and not ours.
      std::error_code ignored;
      if (errno == EEXIST && std::filesystem::is_directory(at, ignored)) {
        continue;
      }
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
