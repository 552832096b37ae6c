/*
 * Converts between buttons and their names, and turns the set of held buttons into levels on the
 * GPIO port. Hold and ReleaseAll both go through HoldMask, so the stored mask and the pins change
 * together.
 */
#include "sim/parts/buttons.h"

#include <array>

namespace corvane::sim {

namespace {
// Indexed by the value of Button, so the order must match the enum.
constexpr std::array<std::string_view, 8> kNames = {"set",  "right", "left",  "up",
                                                    "down", "mode",  "sweep", "cal"};
}

std::optional<Button> ParseButton(std::string_view name) {
  for (unsigned i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return static_cast<Button>(i);
  }
  return std::nullopt;
}

std::string_view ButtonName(Button b) { return kNames[static_cast<unsigned>(b)]; }

std::string ButtonNameList(std::string_view last) {
  std::string list;
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    // With " or " as `last`, the list ends "sweep or cal".
    if (i > 0) list += i + 1 == kNames.size() ? last : ", ";
    list += kNames[i];
  }
  return list;
}

void Buttons::Hold(std::initializer_list<Button> buttons) {
  std::uint8_t mask = 0;
  for (Button b : buttons) mask |= ButtonMask(b);
  HoldMask(mask);
}

void Buttons::HoldMask(std::uint8_t held) {
  held_ = held;
  // Inverted because a held button reads low: held 0x01 drives 0xFE.
  gpio_.set_external(kPort, static_cast<std::uint8_t>(~held));
}

// The pins themselves are the GPIO's: only which buttons are held is the buttons' own.
void Buttons::SaveState(StateWriter &out) const { out.U8(held_); }
void Buttons::RestoreState(StateReader &in) { held_ = in.U8(); }

}  // namespace corvane::sim
