#include "sim/files/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace corvane::sim {

namespace {

std::string Failed(const std::string &what, const std::string &path) {
  return "cannot " + what + " " + path + ": " + std::strerror(errno);
}

const char *KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::string DirectoryOf(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a symbolic link leads to, as the link's own directory resolves it.
bool Resolve(const std::string &path, std::string &resolved, std::string &error) {
  char buffer[PATH_MAX];
  if (realpath(path.c_str(), buffer) == nullptr) {
    error = Failed("follow the symbolic link", path);
    return false;
  }
  resolved = buffer;
  return true;
}

// Temporaries that have a name are .BASE.tmp-PID-N, so that one a killed writer left can be
// told from one being written: its process is gone.
std::string TemporaryPrefix(const std::string &base) { return "." + base + ".tmp-"; }

std::string TemporaryName(const std::string &path) {
  static unsigned counter = 0;
  return DirectoryOf(path) + "/" + TemporaryPrefix(BaseOf(path)) + std::to_string(getpid()) + "-" +
         std::to_string(counter++);
}

// Removes the temporaries of `path` that writers which no longer run left behind.
void RemoveStaleTemporaries(const std::string &path) {
  DIR *dir = opendir(DirectoryOf(path).c_str());
  if (dir == nullptr) return;
  const std::string prefix = TemporaryPrefix(BaseOf(path));
  while (const dirent *entry = readdir(dir)) {
    const char *name = entry->d_name;
    if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) continue;
    char *end = nullptr;
    const long pid = std::strtol(name + prefix.size(), &end, 10);
    if (end == name + prefix.size() || *end != '-' || pid <= 0 || pid == getpid()) continue;
    // Alive, or not ours to ask about: left alone.
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    struct stat info;
    if (fstatat(dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
        info.st_uid == geteuid()) {
      unlinkat(dirfd(dir), name, 0);
    }
  }
  closedir(dir);
}

// Gives the unnamed file open as `fd` the name `path`, replacing what is there: straight to
// the path when nothing is there yet, otherwise under a name of its own for as long as the
// rename over the path takes. errno says why when it fails.
bool LinkInto(int fd, const std::string &path) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno != EEXIST) return false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = TemporaryName(path);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    if (rename(name.c_str(), path.c_str()) == 0) return true;
    const int reason = errno;
    unlink(name.c_str());
    errno = reason;
    return false;
  }
  return false;
}

mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

ReadStatus ReadRegularFile(const std::string &path, const ReadRules &rules,
                           std::vector<std::uint8_t> &bytes, std::string &error) {
  bytes.clear();
  // Without blocking: opening a FIFO for reading would otherwise wait for a writer.
  int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (rules.refuse_links) flags |= O_NOFOLLOW;
  const int fd = open(path.c_str(), flags);
  if (fd < 0) {
    if (errno == ENOENT) {
      error = path + ": no such file";
      return ReadStatus::kMissing;
    }
    if (errno == ELOOP && rules.refuse_links) {
      error = path + ": a symbolic link, which is refused here (put the file itself there)";
    } else {
      error = path + ": " + std::strerror(errno);
    }
    return ReadStatus::kRefused;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    error = path + ": " + std::strerror(errno);
    close(fd);
    return ReadStatus::kRefused;
  }
  if (!S_ISREG(info.st_mode)) {
    error = path + ": " + KindOf(info.st_mode) + ", not a file";
    close(fd);
    return ReadStatus::kRefused;
  }
  const auto too_large = [&] {
    error = path + ": larger than " + std::to_string(rules.max_bytes) + " bytes";
    close(fd);
    return ReadStatus::kRefused;
  };
  if (static_cast<std::uint64_t>(info.st_size) > rules.max_bytes) return too_large();
  // The file may grow while it is read: never more than the limit and one byte.
  bytes.resize(rules.max_bytes + 1);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = path + ": " + std::strerror(errno);
      close(fd);
      bytes.clear();
      return ReadStatus::kRefused;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  if (done > rules.max_bytes) {
    bytes.clear();
    return too_large();
  }
  bytes.resize(done);
  bytes.shrink_to_fit();
  close(fd);
  return ReadStatus::kOk;
}

AtomicFile::~AtomicFile() { Abandon(); }

bool AtomicFile::Open(const std::string &path, std::string &error, int new_mode) {
  Abandon();
  if (path.empty()) {
    error = "an empty file name";
    return false;
  }
  path_ = path;
  struct stat info;
  if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    if (!Resolve(path, path_, error)) return false;
  }
  mode_t mode = new_mode >= 0 ? static_cast<mode_t>(new_mode) : NewFileMode();
  if (stat(path_.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      error = path + " is a directory";
      return false;
    }
    if (!S_ISREG(info.st_mode)) {
      // A device or a FIFO: there is nothing to rename over, the user wants it written to.
      fd_ = open(path_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
      if (fd_ < 0) {
        error = Failed("write", path);
        return false;
      }
      in_place_ = true;
      writing_ = path_;
      return true;
    }
    mode = info.st_mode & 07777;
  }
  RemoveStaleTemporaries(path_);
  fd_ = open(DirectoryOf(path_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd_ >= 0) {
    unnamed_ = true;
    writing_ = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd_);
  } else {
    // A file system without unnamed files: a named one, which a kill leaves behind for the
    // next writer to remove.
    for (int attempt = 0; fd_ < 0 && attempt < 100; ++attempt) {
      writing_ = TemporaryName(path_);
      fd_ = open(writing_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
      error = Failed("write", path);
      writing_.clear();
      return false;
    }
  }
  if (fchmod(fd_, mode) != 0) {
    error = Failed("write", path);
    Abandon();
    return false;
  }
  return true;
}

bool AtomicFile::Write(const void *data, std::size_t size, std::string &error) {
  const auto *bytes = static_cast<const std::uint8_t *>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd_, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      error = Failed("write", path_);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool AtomicFile::Commit(std::string &error) {
  if (fd_ < 0) {
    error = "cannot write " + path_ + ": the file is not open";
    return false;
  }
  // A device or a FIFO may not sync; what was written to it has gone.
  const bool synced = fsync(fd_) == 0 || (in_place_ && (errno == EINVAL || errno == EROFS));
  if (!synced) {
    error = Failed("write", path_);
    Abandon();
    return false;
  }
  if (unnamed_ && !LinkInto(fd_, path_)) {
    error = Failed("write", path_);
    Abandon();
    return false;
  }
  const int fd = fd_;
  fd_ = -1;
  // An unnamed file is in place already, its bytes on disk.
  if (close(fd) != 0 && !unnamed_) {
    error = Failed("write", path_);
    Abandon();
    return false;
  }
  if (in_place_) {
    writing_.clear();
    return true;
  }
  if (!unnamed_ && rename(writing_.c_str(), path_.c_str()) != 0) {
    error = Failed("write", path_);
    Abandon();
    return false;
  }
  writing_.clear();
  unnamed_ = false;
  // The rename itself lasts only once the directory is on disk.
  const int dir = open(DirectoryOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

void AtomicFile::Abandon() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!in_place_ && !unnamed_ && !writing_.empty()) unlink(writing_.c_str());
  writing_.clear();
  in_place_ = false;
  unnamed_ = false;
}

bool WriteFileAtomically(const std::string &path, const void *data, std::size_t size,
                         std::string &error, int new_mode) {
  AtomicFile file;
  return file.Open(path, error, new_mode) && file.Write(data, size, error) && file.Commit(error);
}

}  // namespace corvane::sim
