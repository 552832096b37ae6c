// The controller's end of the display link, watching the four pins as the firmware drives
// them: CS (P0.5, active low), CLK (P0.4), DATA (P3.5) and RST (P3.4, active low).
//
// A rising CLK edge while CS is low shifts in the DATA level; nine bits make a frame, the
// command/data flag first, then the byte from its most significant bit. CS going high ends
// the frame, as on the controllers: bits clocked in towards an unfinished frame are dropped
// (and reported), so a transfer with a clock edge too few or too many corrupts that one
// frame and the next starts in step. RST low resets the count and the controller; while it
// is low the clock is ignored.
#ifndef CORVANE_SIM_PARTS_LCD_LINK_RECEIVER_H
#define CORVANE_SIM_PARTS_LCD_LINK_RECEIVER_H

#include <cstdint>
#include <functional>

#include "sim/clock.h"
#include "sim/part_state.h"
#include "sim/parts/display_panel.h"
#include "sim/peripherals/gpio.h"

namespace corvane::sim {

class LcdLinkReceiver final : private Gpio::PinWatcher {
 public:
  using FrameHandler = std::function<void(const LcdFrame &)>;
  using ResetHandler = std::function<void()>;
  using CutShortHandler = std::function<void(Ticks when, int bits)>;

  LcdLinkReceiver(Gpio &gpio, const Clock &clock, FrameHandler on_frame, ResetHandler on_reset,
                  CutShortHandler on_cut_short);

  // Bits shifted in towards the next frame (0 between frames when the link is in step).
  int pending_bits() const { return bit_count_; }

  // For a snapshot of the panel (sim/part_state.h).
  void SaveState(StateWriter &out) const;
  void RestoreState(StateReader &in);

 private:
  void PinsChanged(int port, std::uint8_t levels, std::uint8_t rose, std::uint8_t fell) override;

  // Told only of the edges that matter (CLK and CS rising, RST falling); DATA and RST are
  // read from the port when they do.
  const Gpio &gpio_;
  const Clock &clock_;
  FrameHandler on_frame_;
  ResetHandler on_reset_;
  CutShortHandler on_cut_short_;
  unsigned int shift_ = 0;
  int bit_count_ = 0;
};

}  // namespace corvane::sim

#endif
