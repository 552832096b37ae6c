// Reading and writing the bench's files so that a bad path cannot hang or crash a run and a
// kill cannot leave half a file.
//
// Reading: only a regular file of a bounded size is read. A directory, a FIFO, a device or
// a socket in its place is refused before anything is read (the file is opened without
// blocking, so a FIFO with no writer does not hang the open), and so is a file larger than
// the limit (checked on the open file, before reading). Where a caller says so, a symbolic
// link in the path's last component is refused too.
//
// Writing: a file is written aside (a temporary in the same directory), fsynced and renamed
// over the path, and the directory is fsynced, so that a kill or a power cut at any moment
// leaves the old file or the new one, whole. The temporary has no name while it is written
// (O_TMPFILE): a writer killed meanwhile leaves nothing behind. It gets one only for the
// moment between its link and its rename, .NAME.tmp-PID-N, or for the whole write where the
// file system has no unnamed files; whoever writes NAME next removes those of writers that
// are gone. A path that names something other than a
// regular file (a device such as /dev/null, a FIFO a viewer reads) is written in place, as
// the user asked; a directory is refused. A symbolic link is followed: the file it names is
// replaced, the link stays. Every write error, a full disk or /dev/full included, is
// reported; nothing fails silently.
//
// Every error is one line that names the path: "PATH: reason" for a read, "cannot write PATH:
// reason" for a write.
#ifndef CORVANE_SIM_FILES_FILE_IO_H
#define CORVANE_SIM_FILES_FILE_IO_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::sim {

enum class ReadStatus { kOk, kMissing, kRefused };

struct ReadRules {
  std::size_t max_bytes;
  bool refuse_links = false;
};

// kMissing when nothing is at `path` (error set too, for callers that need the file).
ReadStatus ReadRegularFile(const std::string &path, const ReadRules &rules,
                           std::vector<std::uint8_t> &bytes, std::string &error);

// A file being written aside until Commit puts it in place. Destroyed without Commit, it
// removes the temporary and leaves the path as it was.
class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();
  AtomicFile(const AtomicFile &) = delete;
  AtomicFile &operator=(const AtomicFile &) = delete;

  // Creates the temporary beside `path` (or opens `path` itself when it is a device or a
  // FIFO). The file keeps the mode of the one it replaces; a new one gets `new_mode`, or
  // 0666 less the umask when that is negative. False with `error` set when that is not
  // possible.
  bool Open(const std::string &path, std::string &error, int new_mode = -1);
  // The file to write into now: the path itself when written in place, the temporary's
  // name, or /proc/PID/fd/N for an unnamed one (which another process of this user, a
  // worker, can open as well).
  const std::string &writing_path() const { return writing_; }
  const std::string &path() const { return path_; }
  int fd() const { return fd_; }
  bool in_place() const { return in_place_; }

  // Writes all of `size` bytes at the file's position; false with `error` set on failure.
  bool Write(const void *data, std::size_t size, std::string &error);
  // fsync, close, rename into place and fsync the directory. False with `error` set (and
  // the path left as it was) when any of it fails.
  bool Commit(std::string &error);
  // Removes the temporary; the path keeps what it had.
  void Abandon();

 private:
  std::string path_;     // where the file ends up (a symbolic link resolved)
  std::string writing_;  // what is written now
  int fd_ = -1;
  bool in_place_ = false;
  bool unnamed_ = false;
};

// The whole of `bytes` to `path`, written aside and renamed.
bool WriteFileAtomically(const std::string &path, const void *data, std::size_t size,
                         std::string &error, int new_mode = -1);
inline bool WriteFileAtomically(const std::string &path, const std::vector<std::uint8_t> &bytes,
                                std::string &error, int new_mode = -1) {
  return WriteFileAtomically(path, bytes.data(), bytes.size(), error, new_mode);
}

}  // namespace corvane::sim

#endif
