// The eight push-buttons on port 4: a held button pulls its pin low.
#ifndef CORVANE_SIM_PARTS_BUTTONS_H
#define CORVANE_SIM_PARTS_BUTTONS_H

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "sim/part_state.h"
#include "sim/peripherals/gpio.h"

namespace corvane::sim {

// In pin order: P4.0 is Set ... P4.7 is Cal.
enum class Button : std::uint8_t { kSet, kRight, kLeft, kUp, kDown, kMode, kSweep, kCal };

constexpr std::uint8_t ButtonMask(Button b) {
  return static_cast<std::uint8_t>(1u << static_cast<unsigned>(b));
}

// "set", "right", "left", "up", "down", "mode", "sweep", "cal".
std::optional<Button> ParseButton(std::string_view name);
std::string_view ButtonName(Button b);
// Every button's name in pin order, for the messages and help that list them:
// "set, right, left, up, down, mode, sweep, cal", or with `last` (" or ") before the last.
std::string ButtonNameList(std::string_view last = ", ");

class Buttons final : public PartState {
 public:
  static constexpr int kPort = 4;

  explicit Buttons(Gpio &gpio) : gpio_(gpio) {}

  // From now on exactly these buttons are held.
  void Hold(std::initializer_list<Button> buttons);
  void HoldMask(std::uint8_t held);
  void ReleaseAll() { HoldMask(0); }
  std::uint8_t held() const { return held_; }

  // The part's state for a snapshot (sim/part_state.h).
  void SaveState(StateWriter &out) const override;
  void RestoreState(StateReader &in) override;

 private:
  Gpio &gpio_;
  std::uint8_t held_ = 0;
};

}  // namespace corvane::sim

#endif
