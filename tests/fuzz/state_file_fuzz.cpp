// Fuzz target: the bench's state file on any bytes, read as a start-up reads it (through
// the state directory's checked reader) and loaded into a board's Flash/EE. A file that is
// not a whole settings file leaves the cells as they were; one that is loads exactly and
// saves back byte for byte.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "panel/flash_state.h"
#include "panel/state_directory.h"
#include "sim/board.h"
#include "sim/files/file_io.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::string &MadeDirectory() {
  static std::string directory;
  return directory;
}

// The run's directory and its one file go when the run ends, so that a suite run leaves
// nothing in the temporary folder.
void RemoveDirectory() {
  const std::string &directory = MadeDirectory();
  unlink((directory + "/flash-velisca.bin").c_str());
  rmdir(directory.c_str());
}

// One directory for the whole run, as a state directory is one per user.
const std::string &Directory() {
  std::string &directory = MadeDirectory();
  if (directory.empty()) {
    const char *folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                          "/corvane-state-fuzz-XXXXXX";
    const char *made = mkdtemp(pattern.data());
    Check(made != nullptr);
    directory = made;
    std::atexit(RemoveDirectory);
  }
  return directory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using namespace corvane;
  const std::string name = "flash-velisca.bin";
  const std::string path = Directory() + "/" + name;
  // A plain write into a new file: the fuzzer tries thousands of files, none needs to last,
  // and rewriting one in place would make the file system flush it each time.
  unlink(path.c_str());
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    Check(static_cast<bool>(out.flush()));
  }
  std::string error;

  std::vector<unsigned char> bytes;
  const sim::ReadStatus status = panel::ReadStateFile(Directory(), name, bytes, &error);
  if (size > panel::kLargestStateFile) {
    Check(status == sim::ReadStatus::kRefused && bytes.empty());
    return 0;
  }
  Check(status == sim::ReadStatus::kOk && bytes.size() == size);

  sim::Board board;
  const std::vector<unsigned char> factory = panel::SaveSettings(board.flash());
  const bool loaded = panel::LoadSettings(board.flash(), bytes);
  Check(loaded == (size == panel::kSettingsSize));
  Check(panel::SaveSettings(board.flash()) == (loaded ? bytes : factory));
  return 0;
}

// Seeds: a whole factory settings file, one a byte short, one a byte long, and one past the
// size limit.
extern "C" void CorvaneFuzzSeeds(std::vector<std::vector<std::uint8_t>> *seeds) {
  corvane::sim::Board board;
  const std::vector<unsigned char> factory = corvane::panel::SaveSettings(board.flash());
  seeds->push_back(factory);
  seeds->emplace_back(factory.begin(), factory.end() - 1);
  std::vector<std::uint8_t> longer = factory;
  longer.push_back(0);
  seeds->push_back(longer);
  seeds->emplace_back(corvane::panel::kLargestStateFile + 1, 0xFF);
}
