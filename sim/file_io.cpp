/*
 * Reading opens the path first and judges the open descriptor, so the file that was checked is the
 * file that is read. Writing goes through AtomicFile as Open, any number of Writes, then Commit.
 * Between those calls fd_ holds the open descriptor and writing_ the name being written, and
 * Abandon works from them to undo what is left, be it after a failed step, on a second Open or in
 * the destructor.
 */
#include "sim/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace corvane::sim {

namespace {

// Takes its reason from errno, so call it before any cleanup such as Abandon, whose close and
// unlink may change errno.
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

// "a.txt" gives ".", "/a.txt" gives "/" and "out/a.txt" gives "out".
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
  // realpath needs the target to exist, so a dangling link ends in an error and does not create
  // the file it names.
  if (realpath(path.c_str(), buffer) == nullptr) {
    error = Failed("follow the symbolic link", path);
    return false;
  }
  resolved = buffer;
  return true;
}

mode_t NewFileMode() {
  // umask can only be read by setting it, hence the second call to put it back. A mask of 022
  // gives 0644.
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
    // With O_NOFOLLOW, ELOOP reports a link as the last component; without it, too many links on
    // the way, which gets the system's own text.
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
  // Closes the descriptor as well, so return straight after calling it.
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
    // End of file decides the length, not st_size, so a file that shrank meanwhile is still
    // accepted.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  // With a limit of 100 the buffer holds 101 bytes: filling it proves the file too large, while
  // exactly 100 passes.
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
      // Tells Abandon that writing_ is now the user's own path, which it must not unlink.
      in_place_ = true;
      writing_ = path_;
      return true;
    }
    mode = info.st_mode & 07777;
  }
  // The same directory means the same file system, which rename requires. "out/a.txt" gives
  // "out/.a.txt.XXXXXX", and mkostemp fills in the X's in place.
  std::string pattern = DirectoryOf(path_) + "/." + BaseOf(path_) + ".XXXXXX";
  fd_ = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) {
    error = Failed("write", path);
    return false;
  }
  writing_ = pattern;
  // mkostemp creates the file as 0600, and fchmod ignores the umask, so the file gets exactly
  // `mode`.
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
      // A write that returns 0 sets no errno; EIO gives the message a reason.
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
  const int fd = fd_;
  // Given up before close, so that Abandon after a failed close does not close the same number
  // twice.
  fd_ = -1;
  if (close(fd) != 0) {
    error = Failed("write", path_);
    Abandon();
    return false;
  }
  if (in_place_) {
    writing_.clear();
    return true;
  }
  if (rename(writing_.c_str(), path_.c_str()) != 0) {
    error = Failed("write", path_);
    Abandon();
    return false;
  }
  // The temporary's name is gone after the rename; clearing it leaves the destructor nothing to
  // unlink.
  writing_.clear();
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
  if (!in_place_ && !writing_.empty()) unlink(writing_.c_str());
  writing_.clear();
  in_place_ = false;
}

bool WriteFileAtomically(const std::string &path, const void *data, std::size_t size,
                         std::string &error, int new_mode) {
  AtomicFile file;
  // Stops at the first failure, and the destructor then removes the temporary.
  return file.Open(path, error, new_mode) && file.Write(data, size, error) && file.Commit(error);
}

}  // namespace corvane::sim
