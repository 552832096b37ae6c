// save_loop PATH: saves two different images of the Flash/EE array's size to PATH in turn,
// through the one helper every file the bench and the runner write goes through, until it
// is killed. Built without the sanitizers, so that starting and killing it is cheap.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/file_io.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: save_loop PATH\n");
    return 2;
  }
  const std::vector<std::uint8_t> images[2] = {std::vector<std::uint8_t>(0xF800, 0xA5),
                                               std::vector<std::uint8_t>(0xF800, 0x5A)};
  std::string error;
  for (unsigned k = 0;; ++k) {
    if (!corvane::sim::WriteFileAtomically(argv[1], images[k & 1], error)) {
      std::fprintf(stderr, "save_loop: %s\n", error.c_str());
      return 1;
    }
  }
}
