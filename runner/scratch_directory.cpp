#include "runner/scratch_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace corvane::runner {

namespace {

constexpr char kPrefix[] = "corvane-run-";

// Removes the files in the directory open as `fd` (the workers put nothing else there).
void Empty(int fd) {
  const int copy = dup(fd);
  if (copy < 0) return;
  DIR *dir = fdopendir(copy);
  if (dir == nullptr) {
    close(copy);
    return;
  }
  std::vector<std::string> names;
  while (const dirent *entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  closedir(dir);
  for (const std::string &name : names) unlinkat(fd, name.c_str(), 0);
}

// The scratch directories of fronts that are gone: this user's, their lock free.
void RemoveAbandoned(const std::string &folder) {
  DIR *dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (const dirent *entry = readdir(dir)) {
    if (std::strncmp(entry->d_name, kPrefix, sizeof kPrefix - 1) == 0)
      names.emplace_back(entry->d_name);
  }
  for (const std::string &name : names) {
    const int fd = openat(dirfd(dir), name.c_str(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info;
    // Removed while the lock is held: a front that has just made the directory and waits
    // for its lock then finds it unlinked and makes another, instead of taking one that
    // disappears under it.
    if (fstat(fd, &info) == 0 && info.st_uid == geteuid() && flock(fd, LOCK_EX | LOCK_NB) == 0) {
      Empty(fd);
      unlinkat(dirfd(dir), name.c_str(), AT_REMOVEDIR);
    }
    close(fd);
  }
  closedir(dir);
}

}  // namespace

std::string TemporaryFolder() {
  const char *dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

ScratchDirectory::ScratchDirectory(std::string *error) {
  const std::string folder = TemporaryFolder();
  RemoveAbandoned(folder);
  // Another front's clean-up may take a new directory between its making and its lock: the
  // lock then waits for that clean-up, and the directory, gone (or gone before it could be
  // opened), is made anew.
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::string pattern = folder + "/" + kPrefix + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) break;
    const int fd = open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) continue;  // taken by a clean-up before it could be opened
    if (fd < 0) break;
    struct stat info;
    if (flock(fd, LOCK_EX) == 0 && fstat(fd, &info) == 0 && info.st_nlink > 0) {
      path_ = pattern;
      fd_ = fd;
      return;
    }
    close(fd);
  }
  *error = "cannot make a temporary directory in " + folder + ": " + std::strerror(errno);
}

ScratchDirectory::~ScratchDirectory() {
  if (fd_ < 0) return;
  Empty(fd_);
  rmdir(path_.c_str());
  close(fd_);
}

}  // namespace corvane::runner
