// The scenario worker on the emulated ARM image: --display picks the image of that display
// build (corvane.bin for Epson, corvane-ormidan.bin for Philips) from the ARM build tree.
// With --gdb PORT the engine runs under the GDB server (emu/gdb/debugged_engine.h).
#include <cstdio>
#include <cstdlib>

#include "emu/emu_engine.h"
#include "emu/firmware_image.h"
#include "emu/gdb/debugged_engine.h"
#include "runner/scenario_options.h"
#include "runner/scenario_runner.h"

namespace {

// The worker's --gdb and --gdb-wait, read before the worker runs.
corvane::runner::ScenarioOptions gdb_options;

std::unique_ptr<corvane::sim::Engine> MakeEmuEngine(corvane::sim::Board &board,
                                                    std::string &error) {
  // CORVANE_EMU_NO_FAST_FORWARD runs every busy-wait pass, to compare the two ways.
  corvane::emu::EmuOptions options;
  options.fast_forward = std::getenv("CORVANE_EMU_NO_FAST_FORWARD") == nullptr;
  corvane::emu::FirmwareImage image;
  const std::string path =
      corvane::emu::ImagePath(board.options().display, corvane::emu::DefaultImageDirectory());
  if (!corvane::emu::LoadFirmwareImage(path, image, error)) return nullptr;
  auto engine = std::make_unique<corvane::emu::EmuEngine>(board, image, options);
  if (!engine->ok()) {
    error = engine->error();
    return nullptr;
  }
  if (!gdb_options.gdb_port) return engine;

  auto debugged = std::make_unique<corvane::emu::gdb::DebuggedEngine>(std::move(engine));
  if (!debugged->Listen(static_cast<std::uint16_t>(*gdb_options.gdb_port), error)) {
    return nullptr;
  }
  std::fprintf(stderr, "corvane-scenario: GDB server on 127.0.0.1:%u%s\n", debugged->port(),
               gdb_options.gdb_wait ? ", the core held at reset until GDB attaches" : "");
  std::fflush(stderr);
  debugged->set_on_kill([] {
    std::fprintf(stderr, "corvane-scenario: killed by the debugger\n");
    std::fflush(nullptr);
    std::_Exit(1);
  });
  if (gdb_options.gdb_wait) debugged->WaitForClient();
  return debugged;
}

}  // namespace

int main(int argc, char **argv) {
  std::string error;
  corvane::runner::ScenarioOptions options;
  // Bad options are the worker's to report; only the GDB server's are wanted here.
  if (corvane::runner::ParseScenarioOptions(argc, argv, true, options, error))
    gdb_options = options;
  return corvane::runner::RunScenarioWorker(argc, argv, {"emu", std::nullopt, &MakeEmuEngine});
}
