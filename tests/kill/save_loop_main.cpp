// save_loop PATH [COUNT]: saves two different images of the Flash/EE array's size to PATH in
// turn, through the one helper every file the bench and the runner write goes through, until
// it is killed or has saved COUNT times. Built without the sanitizers, so that starting and
// killing it is cheap.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/files/file_io.h"

int main(int argc, char **argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: save_loop PATH [COUNT]\n");
    return 2;
  }
  const unsigned long count = argc == 3 ? std::strtoul(argv[2], nullptr, 10) : 0;
  const std::vector<std::uint8_t> images[2] = {std::vector<std::uint8_t>(0xF800, 0xA5),
                                               std::vector<std::uint8_t>(0xF800, 0x5A)};
  std::string error;
  for (unsigned k = 0; count == 0 || k < count; ++k) {
    if (!corvane::sim::WriteFileAtomically(argv[1], images[k & 1], error)) {
      std::fprintf(stderr, "save_loop: %s\n", error.c_str());
      return 1;
    }
  }
  return 0;
}
