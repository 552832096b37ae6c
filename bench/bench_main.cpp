// corvane-bench, what `./corvane run` starts: the emulated ARM image by default; for the
// host build it hands over to the executable that has that display build linked in.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_run.h"

#if defined(CORVANE_BENCH_HAS_EMULATOR)
#include "emu/emu_engine.h"
#include "emu/firmware_image.h"
#include "panel/under_gdb.h"
#endif

namespace {

#if defined(CORVANE_BENCH_HAS_EMULATOR)
// The image of the display build from the ARM build tree, or the one given with --image,
// read before anything runs. An --image that is not an image is refused (exit 2); the
// build's own image missing means it is not built yet (exit 1).
std::optional<corvane::panel::EngineChoice> EmulatorChoice(
    const corvane::bench::BenchOptions &options, int *exit_status) {
  using namespace corvane;
  const std::string path = options.image.empty()
                               ? emu::ImagePath(options.display, emu::DefaultImageDirectory())
                               : options.image;
  auto image = std::make_shared<emu::FirmwareImage>();
  std::string error;
  if (!emu::LoadFirmwareImage(path, *image, error)) {
    if (options.image.empty()) {
      std::fprintf(stderr,
                   "corvane: %s (build the ARM images with ./corvane build, or run with "
                   "--engine host)\n",
                   error.c_str());
      *exit_status = 1;
    } else {
      std::fprintf(stderr, "corvane: %s\n", error.c_str());
      *exit_status = 2;
    }
    return std::nullopt;
  }
  panel::EngineChoice choice;
  choice.label = "emulated ARM image";
  choice.make = [image](sim::Board &board, std::string *error) -> std::unique_ptr<sim::Engine> {
    auto engine = std::make_unique<emu::EmuEngine>(board, *image);
    if (!engine->ok()) {
      *error = engine->error();
      return nullptr;
    }
    return engine;
  };
  return choice;
}

// --gdb: while the core waits for GDB the panel cannot take keys; q (or Ctrl-C) still lets
// the core go on, so that the bench can be left.
void UnderGdb(const corvane::bench::BenchOptions &options, corvane::panel::EngineChoice &choice) {
  corvane::panel::GdbServing serving;
  serving.port = *options.gdb_port;
  serving.wait = options.gdb_wait;
  serving.program = "corvane";
  serving.idle = [] {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    char key = 0;
    if (!isatty(STDIN_FILENO) || poll(&in, 1, 0) <= 0 || read(STDIN_FILENO, &key, 1) != 1) {
      return true;
    }
    return key != 'q' && key != '\x03';
  };
  corvane::panel::ServeGdb(choice, std::move(serving));
}
#endif

std::string OwnDirectory() {
  std::vector<char> path(4096);
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return ".";
  std::string self(path.data(), static_cast<std::size_t>(n));
  const std::size_t slash = self.rfind('/');
  return slash == std::string::npos ? "." : self.substr(0, slash);
}

int ExecHostBuild(const corvane::bench::BenchOptions &options) {
  const std::string program =
      OwnDirectory() + "/corvane-bench-host-" + corvane::sim::DisplayModuleName(options.display);
  std::vector<std::string> arguments = corvane::bench::OptionArguments(options);
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(program.c_str()));
  for (std::string &a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  std::fprintf(stderr, "corvane: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  using namespace corvane;
  int status = 0;
  auto options = bench::OptionsOfCommandLine(argc, argv, &status);
  if (!options) return status;
#if defined(CORVANE_BENCH_HAS_EMULATOR)
  if (options->engine == bench::EngineKind::kHost) return ExecHostBuild(*options);
  auto choice = EmulatorChoice(*options, &status);
  if (!choice) return status;
  if (options->gdb_port) UnderGdb(*options, *choice);
  status = bench::RunBench(*options, *choice);
  // Said again on the way out: the panel's line went with the panel.
  if (!choice->gdb->empty()) {
    std::fprintf(stderr, "corvane: the GDB server was on %s\n", choice->gdb->c_str());
  }
  return status;
#else
  if (options->engine == bench::EngineKind::kEmulator) options->emulator_missing = true;
  options->engine = bench::EngineKind::kHost;
  return ExecHostBuild(*options);
#endif
}
