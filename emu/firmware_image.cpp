#include "emu/firmware_image.h"

#include <fstream>
#include <iterator>

namespace corvane::emu {

std::uint32_t FirmwareImage::Address(const std::string &name) const {
  return symbols.Find(name).value_or(0) & ~1u;
}

std::string DefaultImageDirectory() { return CORVANE_ARM_BUILD_DIR; }

std::string ImagePath(sim::DisplayKind display, const std::string &directory) {
  return directory +
         (display == sim::DisplayKind::kPhilips ? "/corvane-ormidan.bin" : "/corvane.bin");
}

bool LoadFirmwareImage(const std::string &bin_path, FirmwareImage &image, std::string &error) {
  image = {};
  image.bin_path = bin_path;
  std::ifstream in(bin_path, std::ios::binary);
  if (!in) {
    error = "no firmware image " + bin_path + " (build the ARM images first)";
    return false;
  }
  image.bin.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (image.bin.empty()) {
    error = "firmware image " + bin_path + " is empty";
    return false;
  }
  std::string elf = bin_path;
  if (elf.size() > 4 && elf.compare(elf.size() - 4, 4, ".bin") == 0)
    elf.replace(elf.size() - 4, 4, ".elf");
  if (elf != bin_path && std::ifstream(elf).good()) return image.symbols.Load(elf, error);
  return true;
}

}  // namespace corvane::emu
