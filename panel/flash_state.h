// The Flash/EE settings a unit keeps across power cycles (the four pages of cells at
// 0x8F000: power-cycle count, frequency multiplier, contrast, voltage calibration), saved
// between runs of the bench. Only these pages are kept, not the program: a rebuilt image
// must not meet an old one's bytes.
#ifndef CORVANE_PANEL_FLASH_STATE_H
#define CORVANE_PANEL_FLASH_STATE_H

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/flash_cells.h"
#include "sim/peripherals/flash_ee.h"

namespace corvane::panel {

inline constexpr std::uint32_t kSettingsBase = cells::CELL_PAGES_BASE;
inline constexpr std::uint32_t kSettingsSize = cells::CELL_PAGES_SIZE;

inline bool InSettings(std::uint32_t address, std::uint32_t size) {
  return address < kSettingsBase + kSettingsSize && address + size > kSettingsBase;
}

std::vector<unsigned char> SaveSettings(const sim::FlashEe &flash);
// False (flash unchanged) unless `bytes` is a whole settings file.
bool LoadSettings(sim::FlashEe &flash, const std::vector<unsigned char> &bytes);

}  // namespace corvane::panel

#endif
