// Where the bench keeps what a unit keeps across power cycles: the Flash/EE settings of
// each display build, and the last picture of the display. The directory is
// $XDG_STATE_HOME/corvane, or ~/.local/state/corvane, created private to the user; the
// bench writes nothing outside it but the paths given on its command line.
#ifndef CORVANE_BENCH_STATE_DIRECTORY_H
#define CORVANE_BENCH_STATE_DIRECTORY_H

#include <optional>
#include <string>
#include <vector>

namespace corvane::bench {

// The directory's path from the environment, without touching the file system. A relative
// XDG_STATE_HOME is ignored, as the base directory rules ask.
std::optional<std::string> StateDirectoryPath(std::string *error);

// Creates the directory (and its parents) with mode 0700 when missing, and checks that it
// is a real directory of this user that nobody else can write into.
std::optional<std::string> OpenStateDirectory(std::string *error);

// Plain file names in the state directory only: no slashes, no dot files.
bool IsStateFileName(const std::string &name);

// Reads a file of the state directory; a symbolic link in its place is refused.
std::optional<std::vector<unsigned char>> ReadStateFile(const std::string &directory,
                                                        const std::string &name);
// Replaces a file of the state directory as a whole (written aside, then renamed), so that
// a crash or a full disk leaves the previous contents, never half a file.
bool WriteStateFile(const std::string &directory, const std::string &name,
                    const std::vector<unsigned char> &bytes, std::string *error);

}  // namespace corvane::bench

#endif
