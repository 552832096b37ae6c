// The scenario worker on the emulated ARM image: --display picks the image of that display
// build (corvane.bin for Epson, corvane-ormidan.bin for Philips) from the ARM build tree.
#include <cstdlib>

#include "emu/emu_engine.h"
#include "emu/firmware_image.h"
#include "runner/scenario_runner.h"

namespace {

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
  return engine;
}

}  // namespace

int main(int argc, char **argv) {
  return corvane::sim::RunScenarioWorker(argc, argv, {"emu", std::nullopt, &MakeEmuEngine});
}
