/*
 * Copies the settings pages between the simulated flash and a flat byte vector, the low byte of
 * each halfword first, so that what one function saves the other restores whatever the host's byte
 * order.
 */
#include "panel/flash_state.h"

namespace corvane::panel {

std::vector<unsigned char> SaveSettings(const sim::FlashEe &flash) {
  std::vector<unsigned char> bytes;
  bytes.reserve(kSettingsSize);
  for (std::uint32_t a = kSettingsBase; a < kSettingsBase + kSettingsSize; a += 2) {
    const std::uint16_t half = flash.half(a);
    bytes.push_back(static_cast<unsigned char>(half & 0xFF));
    bytes.push_back(static_cast<unsigned char>(half >> 8));
  }
  return bytes;
}

bool LoadSettings(sim::FlashEe &flash, const std::vector<unsigned char> &bytes) {
  if (bytes.size() != kSettingsSize) return false;
  for (std::uint32_t i = 0; i < kSettingsSize; i += 2) {
    // Bytes 0x34, 0x12 give the halfword 0x1234: the shift binds tighter than the OR.
    flash.set_half(kSettingsBase + i, static_cast<std::uint16_t>(bytes[i] | bytes[i + 1] << 8));
  }
  return true;
}

}  // namespace corvane::panel
