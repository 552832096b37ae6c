/*
 * Finds and prepares the user's state directory, reads and replaces files in it, and guards each
 * with a lock on a ".lock" file beside it. The directory is opened first, then the lock for a name
 * is taken, and that lock is handed to each save, which checks it again before writing. File names
 * pass one shared check before they are joined to the directory. The lock object owns its
 * descriptor: moving it hands the lock over, and releasing or destroying it closes the descriptor.
 */
#include "panel/state_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace corvane::panel {

namespace {

std::string Errno(const std::string &what) { return what + ": " + std::strerror(errno); }

bool IsAbsolute(const char *path) { return path != nullptr && path[0] == '/'; }

// mkdir -p with mode 0700 for what it creates; existing parents are left as they are.
bool MakeDirectories(const std::string &path, std::string *error) {
  // The search starts at 1 to pass over the leading slash. "/a/b" makes "/a", then finds no
  // further slash, so substr takes the whole path and the loop ends after it.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    // EEXIST also comes back for a plain file of that name. The mkdir below it then fails, or, for
    // the last part, OpenStateDirectory's own check refuses it.
    if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      *error = Errno("cannot create " + part);
      return false;
    }
    if (slash == std::string::npos) return true;
  }
}

}  // namespace

std::optional<std::string> StateDirectoryPath(std::string *error) {
  const char *xdg = std::getenv("XDG_STATE_HOME");
  if (IsAbsolute(xdg)) return std::string(xdg) + "/corvane";
  const char *home = std::getenv("HOME");
  if (!IsAbsolute(home)) {
    // The entry lies in storage that getpwuid owns and may reuse, so the path is copied into a
    // string before returning.
    const passwd *entry = getpwuid(getuid());
    home = entry != nullptr ? entry->pw_dir : nullptr;
  }
  if (!IsAbsolute(home)) {
    *error = "no home directory to keep the bench's state in (set XDG_STATE_HOME)";
    return std::nullopt;
  }
  return std::string(home) + "/.local/state/corvane";
}

std::optional<std::string> OpenStateDirectory(std::string *error) {
  std::optional<std::string> path = StateDirectoryPath(error);
  if (!path || !MakeDirectories(*path, error)) return std::nullopt;
  struct stat info;
  // lstat does not follow a link, so a symbolic link as the last part fails the directory test
  // even when it points to a directory.
  if (lstat(path->c_str(), &info) != 0) {
    *error = Errno("cannot use " + *path);
    return std::nullopt;
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != getuid()) {
    *error = *path + " is not a directory of this user";
    return std::nullopt;
  }
  // Only write permission for others triggers the change: 0755 is left as it is, 0775 becomes
  // 0700.
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && chmod(path->c_str(), 0700) != 0) {
    *error = Errno("cannot make " + *path + " private");
    return std::nullopt;
  }
  return path;
}

// Refusing a leading dot also rules out "." and "..", and keeps state files apart from the
// temporaries that RemoveOldTemporaries deletes.
bool IsStateFileName(const std::string &name) {
  return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos;
}

sim::ReadStatus ReadStateFile(const std::string &directory, const std::string &name,
                              std::vector<unsigned char> &bytes, std::string *error) {
  bytes.clear();
  if (!IsStateFileName(name)) {
    *error = "not a state file name: " + name;
    return sim::ReadStatus::kRefused;
  }
  std::string reason;
  const sim::ReadStatus status = sim::ReadRegularFile(
      directory + "/" + name, {kLargestStateFile, /*refuse_links=*/true}, bytes, reason);
  if (status != sim::ReadStatus::kOk) *error = reason;
  return status;
}

std::optional<std::vector<unsigned char>> ReadStateFile(const std::string &directory,
                                                        const std::string &name) {
  std::vector<unsigned char> bytes;
  std::string error;
  if (ReadStateFile(directory, name, bytes, &error) != sim::ReadStatus::kOk) return std::nullopt;
  return bytes;
}

bool WriteStateFile(const std::string &directory, const std::string &name,
                    const std::vector<unsigned char> &bytes, std::string *error,
                    const StateFileLock *lock) {
  if (!IsStateFileName(name)) {
    *error = "not a state file name: " + name;
    return false;
  }
  if (lock != nullptr && !lock->StillHeld(error)) return false;
  const std::string path = directory + "/" + name;
  struct stat info;
  // A failing lstat is let through, since a file that does not exist yet is the normal first save.
  if (lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    *error = path + ": not a regular file, which is left alone (remove it to keep the settings)";
    return false;
  }
  return sim::WriteFileAtomically(path, bytes, *error, 0600);
}

StateFileLock::~StateFileLock() { Release(); }

StateFileLock::StateFileLock(StateFileLock &&other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)) {
  // Otherwise both destructors would close the same number, which by then may belong to another
  // open file.
  other.fd_ = -1;
}

StateFileLock &StateFileLock::operator=(StateFileLock &&other) noexcept {
  if (this != &other) {
    // The lock held so far is dropped before the other's is taken over; without the self check
    // this would close the descriptor about to be kept.
    Release();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

namespace {

// Whether `path` names the very file open as `fd`.
bool SameFile(int fd, const std::string &path) {
  struct stat open_file;
  struct stat named;
  // Device and inode together identify a file. A missing name gives false, and so does a symbolic
  // link to the locked file, as lstat sees the link itself.
  return fstat(fd, &open_file) == 0 && lstat(path.c_str(), &named) == 0 &&
         open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

// Before the temporaries had no name while written, a killed save left .NAME.XXXXXX beside
// the file. Only the lock's holder saves NAME, so once it holds the lock, those are stale.
void RemoveOldTemporaries(const std::string &directory, const std::string &name) {
  DIR *dir = opendir(directory.c_str());
  if (dir == nullptr) return;
  const std::string prefix = "." + name + ".";
  constexpr std::size_t kSuffix = 6;  // mkstemp's XXXXXX
  while (const dirent *entry = readdir(dir)) {
    const std::string entry_name = entry->d_name;
    // For "a.bin" the prefix ".a.bin." has 7 characters, so only names of exactly 13 go on to be
    // deleted.
    if (entry_name.size() != prefix.size() + kSuffix ||
        entry_name.compare(0, prefix.size(), prefix) != 0) {
      continue;
    }
    struct stat info;
    if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode)) {
      unlinkat(dirfd(dir), entry->d_name, 0);
    }
  }
  closedir(dir);
}

}  // namespace

bool StateFileLock::StillHeld(std::string *error) const {
  if (fd_ < 0) {
    *error = "the settings are not locked by this bench, so they are not saved";
    return false;
  }
  if (SameFile(fd_, path_)) return true;
  *error = path_ +
           " was removed or replaced while this bench held it, so another bench may hold the "
           "settings now: this one saves them no more (restart it to keep them again)";
  return false;
}

void StateFileLock::Release() {
  // Closing drops the flock. The lock file stays on disk, ready for the next holder to open and
  // lock.
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

StateFileLock StateFileLock::TryAcquire(const std::string &directory, const std::string &name,
                                        long *holder, std::string *error) {
  *holder = 0;
  if (!IsStateFileName(name)) {
    *error = "not a state file name: " + name;
    return {};
  }
  const std::string path = directory + "/" + name + ".lock";
  // The file may be removed between its open and its lock (by hand, by a cleaner): a lock on
  // a file that no longer has the name locks nothing, so the name is opened again.
  int fd = -1;
  for (int attempt = 0;; ++attempt) {
    // O_NOFOLLOW refuses a symbolic link, and O_CLOEXEC keeps a program started later from
    // inheriting the descriptor and with it the lock.
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
      *error = Errno("cannot lock " + path);
      return {};
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      *error = path + ": not a regular file, so it cannot serve as the lock";
      close(fd);
      return {};
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const bool busy = errno == EWOULDBLOCK;
      if (!busy) {
        *error = Errno("cannot lock " + path);
      } else {
        // At most 31 bytes are read into the zeroed 32, so strtol always finds an end; text
        // without a number leaves the holder at 0.
        char text[32] = {};
        const ssize_t n = pread(fd, text, sizeof text - 1, 0);
        if (n > 0) *holder = std::strtol(text, nullptr, 10);
        *error = directory + "/" + name + " is in use by another bench" +
                 (*holder > 0 ? " (process " + std::to_string(*holder) + ")" : std::string());
      }
      close(fd);
      return {};
    }
    if (SameFile(fd, path)) break;
    close(fd);
    // Attempts count from 0, so the fourth lost race is the last.
    if (attempt == 3) {
      *error = path + " keeps being replaced, so it cannot serve as the lock";
      return {};
    }
  }
  RemoveOldTemporaries(directory, name);
  // The holder's id, for the message of the next one that tries.
  const std::string pid = std::to_string(getpid()) + "\n";
  // The id is written in place: renaming a new file over the lock would change its inode, and
  // StillHeld would then fail.
  if (ftruncate(fd, 0) != 0 || pwrite(fd, pid.data(), pid.size(), 0) < 0) {
    // The lock holds without the id; the next one is told "another bench" only.
  }
  // From here the returned object closes the descriptor; the failing paths above close it
  // themselves.
  return StateFileLock(fd, path);
}

}  // namespace corvane::panel
