// Where the bench keeps what a unit keeps across power cycles: the Flash/EE settings of
// each display build, and the last picture of the display. The directory is
// $XDG_STATE_HOME/corvane, or ~/.local/state/corvane, created private to the user; the
// bench writes nothing outside it but the paths given on its command line.
#ifndef CORVANE_PANEL_STATE_DIRECTORY_H
#define CORVANE_PANEL_STATE_DIRECTORY_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "sim/files/file_io.h"

namespace corvane::panel {

// The directory's path from the environment, without touching the file system. A relative
// XDG_STATE_HOME is ignored, as the base directory rules ask.
std::optional<std::string> StateDirectoryPath(std::string *error);

// Creates the directory (and its parents) with mode 0700 when missing, and checks that it
// is a real directory of this user that nobody else can write into.
std::optional<std::string> OpenStateDirectory(std::string *error);

// Plain file names in the state directory only: no slashes, no dot files.
bool IsStateFileName(const std::string &name);

// No state file is larger than this; a bigger one is refused before it is read.
inline constexpr std::size_t kLargestStateFile = 64 * 1024;

// Reads a file of the state directory: kMissing when there is none. A symbolic link, a
// directory, a FIFO or a device in its place, and a file larger than kLargestStateFile, are
// refused (kRefused, `error` says why in one line) and never replaced by a save.
sim::ReadStatus ReadStateFile(const std::string &directory, const std::string &name,
                              std::vector<unsigned char> &bytes, std::string *error);
// The bytes, or nullopt when the file is missing or refused.
std::optional<std::vector<unsigned char>> ReadStateFile(const std::string &directory,
                                                        const std::string &name);
class StateFileLock;

// Replaces a file of the state directory as a whole (written aside, fsynced, then renamed),
// so that a crash or a full disk leaves the previous contents, never half a file. A symbolic
// link in its place is refused, not followed. With `lock`, only while the lock is still
// held (StateFileLock::StillHeld): otherwise nothing is written and `error` says why.
bool WriteStateFile(const std::string &directory, const std::string &name,
                    const std::vector<unsigned char> &bytes, std::string *error,
                    const StateFileLock *lock = nullptr);

// One user of a state file at a time. Whoever runs on a state file (the terminal bench, the
// web server) takes its lock first, and saves the file only while holding it: two benches
// on one file would otherwise undo each other's updates. The lock is an advisory flock on
// NAME.lock beside the file, which holds the holder's process id; the kernel drops it when
// the holder exits, however it ends, so a stale lock cannot outlive a crash.
//
// A lock file can be removed while it is held (by hand, a cleaner, the whole folder), and a
// second bench would then create a new one and take that: two holders of one state file.
// So the holder checks before each save that NAME.lock is still the file it locked
// (StillHeld); once it is not, the holder saves nothing more, and says so.
class StateFileLock {
 public:
  StateFileLock() = default;
  ~StateFileLock();
  StateFileLock(StateFileLock &&other) noexcept;
  StateFileLock &operator=(StateFileLock &&other) noexcept;
  StateFileLock(const StateFileLock &) = delete;
  StateFileLock &operator=(const StateFileLock &) = delete;

  // Takes the lock of `name` in `directory` without waiting. When another process holds it,
  // the result is not held() and `holder` is its process id (0 if it could not be read);
  // `error` says in one line who holds it, or why the lock could not be taken.
  static StateFileLock TryAcquire(const std::string &directory, const std::string &name,
                                  long *holder, std::string *error);

  bool held() const { return fd_ >= 0; }
  // Held, and NAME.lock is still the file that was locked; false with `error` set (one line)
  // when it was removed or replaced meanwhile.
  bool StillHeld(std::string *error) const;
  void Release();

 private:
  StateFileLock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

}  // namespace corvane::panel

#endif
