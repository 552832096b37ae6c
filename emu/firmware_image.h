// A firmware image as the ARM build leaves it: the raw .bin that goes into Flash/EE from
// offset 0, and the symbols of the .elf beside it.
#ifndef CORVANE_EMU_FIRMWARE_IMAGE_H
#define CORVANE_EMU_FIRMWARE_IMAGE_H

#include <cstdint>
#include <string>
#include <vector>

#include "emu/elf_symbols.h"
#include "sim/parts/display_panel.h"

namespace corvane::emu {

struct FirmwareImage {
  std::string bin_path;
  std::vector<std::uint8_t> bin;
  ElfSymbols symbols;  // empty when there is no .elf beside the .bin

  // A symbol's address, with bit 0 (the Thumb mark) cleared; 0 when it is missing.
  std::uint32_t Address(const std::string &name) const;
};

// The directory the ARM images were built in (the arm preset's build tree by default).
std::string DefaultImageDirectory();
// The build's image in `directory`: corvane.bin for the Epson build (sim/display_builds.h).
std::string ImagePath(sim::DisplayKind display, const std::string &directory);

// Reads `bin_path` and, when it exists, the .elf of the same name. False with `error` set
// when the .bin cannot be read or is empty, or the .elf is there but unreadable.
bool LoadFirmwareImage(const std::string &bin_path, FirmwareImage &image, std::string &error);

}  // namespace corvane::emu

#endif
