/*
 * Loads a raw firmware image and, where one lies beside it, the ELF file that gives its symbols.
 * The .bin is required, while a missing .elf still counts as success. An .elf that exists but
 * cannot be used fails the whole load, with the .bin's bytes already in the image, so callers must
 * go by the result.
 */
#include "emu/firmware_image.h"

#include <sys/stat.h>

#include "sim/files/file_io.h"
#include "sim/peripherals/flash_ee.h"

namespace corvane::emu {

namespace {
constexpr off_t kLargestElfBytes = off_t{256} << 20;
}  // namespace

std::uint32_t FirmwareImage::Address(const std::string &name) const {
  // A result of 0 can also be a real symbol at address 0.
  return symbols.Find(name).value_or(0) & ~1u;
}

std::string DefaultImageDirectory() { return CORVANE_ARM_BUILD_DIR; }

std::string ImagePath(sim::DisplayKind display, const std::string &directory) {
  return directory + "/" + sim::BuildOf(display).image + ".bin";
}

bool LoadFirmwareImage(const std::string &bin_path, FirmwareImage &image, std::string &error) {
  // Clears what an earlier load left, so old symbols cannot be paired with a new .bin.
  image = {};
  image.bin_path = bin_path;
  // Nothing larger than the Flash/EE array can be an image; a directory, a FIFO or a device
  // is refused before it is read.
  switch (sim::ReadRegularFile(bin_path, {sim::FlashEe::kArraySize}, image.bin, error)) {
    case sim::ReadStatus::kOk:
      break;
    case sim::ReadStatus::kMissing:
      error = "no firmware image " + bin_path + " (build the ARM images first)";
      return false;
    case sim::ReadStatus::kRefused:
      error = "not a firmware image: " + error;
      return false;
  }
  if (image.bin.empty()) {
    error = "firmware image " + bin_path + " is empty";
    return false;
  }
  std::string elf = bin_path;
  if (elf.size() > 4 && elf.compare(elf.size() - 4, 4, ".bin") == 0)
    elf.replace(elf.size() - 4, 4, ".elf");
  // A path without the .bin ending has no ELF name to derive, so it loads without symbols.
  if (elf == bin_path) return true;
  struct stat info;
  if (stat(elf.c_str(), &info) != 0) return true;  // symbols are optional
  if (!S_ISREG(info.st_mode) || info.st_size > kLargestElfBytes) {
    error = elf + ": not an ELF file of the image (a regular file of at most 256 MB)";
    return false;
  }
  return image.symbols.Load(elf, error);
}

}  // namespace corvane::emu
