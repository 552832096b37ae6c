/*
 * Finds the bench's state directory, prepares it, and reads and replaces whole files in it.
 * OpenStateDirectory takes the path from StateDirectoryPath, creates what is missing and then
 * checks the result; the path it returns is what the file functions expect as `directory`. Those
 * two check only the file name, not the directory again.
 */
#include "bench/state_directory.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace corvane::bench {

namespace {

std::string Errno(const std::string &what) { return what + ": " + std::strerror(errno); }

bool IsAbsolute(const char *path) { return path != nullptr && path[0] == '/'; }

// mkdir -p with mode 0700 for what it creates; existing parents are left as they are.
bool MakeDirectories(const std::string &path, std::string *error) {
  // Starting at 1 skips the root slash. "/home/u/x" is tried as "/home", "/home/u" and, once find
  // returns npos, as the whole path.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    // EEXIST also covers a plain file of that name. As a parent it makes the next mkdir fail; as
    // the last part it is caught by OpenStateDirectory's type check.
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
    // Falls back to the password database when HOME is unset, empty or relative.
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
  // lstat does not follow a link in the last place, so a symbolic link fails the directory test
  // below even if it points to a directory.
  if (lstat(path->c_str(), &info) != 0) {
    *error = Errno("cannot use " + *path);
    return std::nullopt;
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != getuid()) {
    *error = *path + " is not a directory of this user";
    return std::nullopt;
  }
  // Changes the mode only if group or others may write: 0775 becomes 0700, while 0755 stays.
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && chmod(path->c_str(), 0700) != 0) {
    *error = Errno("cannot make " + *path + " private");
    return std::nullopt;
  }
  return path;
}

// The ban on a leading dot rules out "." and "..", and also the temporary names that
// WriteStateFile uses.
bool IsStateFileName(const std::string &name) {
  return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos;
}

std::optional<std::vector<unsigned char>> ReadStateFile(const std::string &directory,
                                                        const std::string &name) {
  if (!IsStateFileName(name)) return std::nullopt;
  const int fd = open((directory + "/" + name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  // A missing file gives nullopt, an empty one an empty vector.
  if (fd < 0) return std::nullopt;
  std::vector<unsigned char> bytes;
  unsigned char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  close(fd);
  return bytes;
}

bool WriteStateFile(const std::string &directory, const std::string &name,
                    const std::vector<unsigned char> &bytes, std::string *error) {
  if (!IsStateFileName(name)) {
    *error = "not a state file name: " + name;
    return false;
  }
  const std::string final_path = directory + "/" + name;
  // In the same directory, because rename cannot cross file systems; the process id keeps two
  // processes off each other's temporary file.
  const std::string temporary = directory + "/." + name + "." + std::to_string(getpid());
  const int fd =
      open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = Errno("cannot write " + temporary);
    return false;
  }
  std::size_t done = 0;
  // write may take fewer bytes than asked, so the loop goes on from `done`.
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // The data is synced before the rename, so that the final name does not come to stand for
  // contents not yet on disk.
  const bool written = done == bytes.size() && fsync(fd) == 0;
  const bool closed = close(fd) == 0;
  if (!written || !closed || rename(temporary.c_str(), final_path.c_str()) != 0) {
    *error = Errno("cannot write " + final_path);
    // Comes after the message is built, since unlink may change errno.
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace corvane::bench
