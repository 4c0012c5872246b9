// Writing a file all or nothing, durably, and leaving nothing behind when
// the run is stopped.
//
// The bytes go to a new file in the target's directory. Where the system
// allows it (Linux, O_TMPFILE) that file has no name while it is written and
// flushed to disk, so that a run killed outright (SIGKILL, power loss)
// leaves nothing; only then is it given a hidden temporary name (linkat) and
// renamed over the target. Elsewhere a hidden temporary file is created,
// written, flushed and renamed. A hidden name is ".NAME.PID.XXXXXX", after
// the process that made it: a run killed outright between naming and
// renaming leaves it, and the next write of NAME in that directory removes
// it once no process of that id runs. Either way the
// directory is flushed after the rename, so that the new name survives a
// power loss, and whatever stood at the target stays as it was on any
// failure.
//
// A run stopped by a signal that can be caught (Ctrl-C, SIGTERM, SIGHUP, ...)
// removes its temporary file, and any directory it created for its output,
// before it ends as that signal would have ended it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace optimal_tax {

// Whether a write succeeded and, if not, the system's reason.
struct WriteOutcome {
  bool ok = true;
  std::string reason;
};

// How the new file is made: unnamed until complete where the system allows,
// or named from the start (the way of systems without O_TMPFILE).
enum class TemporaryFile { UnnamedWherePossible, Named };

// Writes contents to path without ever leaving a partial file there.
WriteOutcome replaceFileContents(const std::filesystem::path& path, std::string_view contents,
                                 TemporaryFile how = TemporaryFile::UnnamedWherePossible);

class PreparedFile;

// The directories a run creates for its output, so that a failed or stopped
// run can remove them again, and nothing else.
class CreatedDirectories {
 public:
  CreatedDirectories() = default;
  CreatedDirectories(const CreatedDirectories&) = delete;
  CreatedDirectories& operator=(const CreatedDirectories&) = delete;
  ~CreatedDirectories() { keep(); }

  // Creates the directory and any missing parents, recording each one made.
  // Empty on success, otherwise the reason.
  std::string create(const std::filesystem::path& directory);
  // The run failed: removes what it created, innermost first, where still
  // empty; anything that was there before is left alone.
  void removeAll();
  // The run succeeded: what it created stays.
  void keep();

 private:
  std::vector<std::filesystem::path> paths_;
  std::vector<int> slots_;
};

// Several files of one run, all or nothing: each is written and flushed
// while it has no name (or a hidden one), and none is put in place until
// every one is ready and every rename looks allowed. What stood at each
// target keeps a hidden second name until all are in place, so that a
// rename that fails after others succeeded puts the earlier files back. A failure, or an
// OutputFiles dropped without commit(), removes what was prepared and the directories made for it,
// leaving every earlier file as it was. A commit holds a lock on each
// directory it writes (runs writing one directory at once put their sets
// in place one after the other, never mixed), and a caught signal that
// arrives while it renames waits until the whole set is in place.
class OutputFiles {
 public:
  OutputFiles();
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;
  ~OutputFiles();

  // Prepares path with the contents, creating its directory where missing.
  // "" or "\"PATH\": reason".
  std::string add(const std::filesystem::path& path, std::string_view contents);
  // What would refuse putting the prepared files in place, found before
  // any is (a directory or a device where a file goes, a rename the
  // system's permissions refuse): "" or "\"PATH\": reason".
  std::string refusal() const;
  // Puts every prepared file in place. "" or "\"PATH\": reason".
  std::string commit();
  // Drops what was prepared and created.
  void abandon();

 private:
  struct KeptFile;
  static std::string describe(const std::filesystem::path& path, const std::string& reason);
  static KeptFile keepWhatStandsAt(const std::filesystem::path& path);
  static void putBack(std::vector<KeptFile>& kept);
  std::string placeAll();

  std::vector<std::pair<std::filesystem::path, std::unique_ptr<PreparedFile>>> files_;
  CreatedDirectories created_;
};

// Installs handlers for the signals that end a process by default and can
// be caught: they remove the run's temporary files and created directories,
// then end the process by the same signal. Call once, early in main.
void removeTemporariesOnSignals();

// Removes the temporary files and created directories of the writes under
// way, as the signal handlers do. Async-signal-safe: it only unlinks and
// removes directories.
void removeTemporaries();

// Where the process started with standard input, output or error closed,
// /dev/null takes the descriptor, so that no file the run opens can land on
// it. True if standard output was closed.
bool occupyClosedStandardDescriptors();

}  // namespace optimal_tax
