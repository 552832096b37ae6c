// A directory of the scenario front's own in the temporary folder, for the files it hands its
// workers (the Flash/EE array between power-ups, how each run went, where the trace ended).
//
// A front killed with SIGKILL removes nothing, so the directory is locked (flock) for as long
// as it is in use: one whose lock is free was left by a front that is gone, and the next front
// removes it when it makes its own.
#ifndef CORVANE_RUNNER_SCRATCH_DIRECTORY_H
#define CORVANE_RUNNER_SCRATCH_DIRECTORY_H

#include <string>

namespace corvane::runner {

class ScratchDirectory {
 public:
  // Makes $TMPDIR/corvane-run-XXXXXX (or under /tmp), after removing the ones left behind;
  // path() is empty, and `error` says why, when that is not possible.
  explicit ScratchDirectory(std::string *error);
  // Removes the directory and what is in it.
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory &) = delete;
  ScratchDirectory &operator=(const ScratchDirectory &) = delete;

  const std::string &path() const { return path_; }
  // A file of it: PATH/NAME.
  std::string File(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  int fd_ = -1;  // the directory, locked
};

// Where temporary files go: $TMPDIR when set, /tmp otherwise.
std::string TemporaryFolder();

}  // namespace corvane::runner

#endif
