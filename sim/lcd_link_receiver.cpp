/*
 * Rebuilds 9-bit frames from the pin levels of two GPIO ports. The constructor stores the present
 * levels and registers for both ports, so that PinsChanged can find edges by comparing new levels
 * with the stored ones. Bits gather in shift_ and bit_count_ on rising clocks while CS is low and
 * RST high, and a full frame, a reset or a cut-short frame goes to its handler.
 */
#include "sim/lcd_link_receiver.h"

#include <utility>

namespace corvane::sim {

namespace {
constexpr int kControlPort = 0;  // CLK and CS
constexpr int kDataPort = 3;     // DATA and RST
constexpr std::uint8_t kClk = 1 << 4;
constexpr std::uint8_t kCs = 1 << 5;
constexpr std::uint8_t kData = 1 << 5;
constexpr std::uint8_t kRst = 1 << 4;
constexpr int kFrameBits = 9;
}  // namespace

LcdLinkReceiver::LcdLinkReceiver(Gpio &gpio, const Clock &clock, FrameHandler on_frame,
                                 ResetHandler on_reset, CutShortHandler on_cut_short)
    : clock_(clock),
      on_frame_(std::move(on_frame)),
      on_reset_(std::move(on_reset)),
      on_cut_short_(std::move(on_cut_short)),
      port0_(gpio.levels(kControlPort)),
      port3_(gpio.levels(kDataPort)) {
  gpio.WatchPort(kControlPort, *this);
  gpio.WatchPort(kDataPort, *this);
}

void LcdLinkReceiver::PinsChanged(int port, std::uint8_t levels) {
  if (port == kDataPort) {
    const bool reset_falls = (port3_ & kRst) && !(levels & kRst);
    port3_ = levels;
    if (reset_falls) {
      shift_ = 0;
      bit_count_ = 0;
      on_reset_();
    }
    return;
  }
  if (port != kControlPort) return;
  const bool clock_rises = !(port0_ & kClk) && (levels & kClk);
  const bool deselected = !(port0_ & kCs) && (levels & kCs);
  port0_ = levels;
  // CS rising is handled before the clock, so a clock edge in the same port change adds no bit.
  if (deselected) {
    const int bits = bit_count_;
    shift_ = 0;
    bit_count_ = 0;
    if (bits != 0 && (port3_ & kRst)) on_cut_short_(clock_.now(), bits);
    return;
  }
  const bool selected = !(levels & kCs);
  const bool in_reset = !(port3_ & kRst);
  if (!clock_rises || !selected || in_reset) return;
  shift_ = (shift_ << 1) | ((port3_ & kData) ? 1 : 0);
  if (++bit_count_ < kFrameBits) return;
  // The first bit received ends up as bit 8 and marks data: 1 0010 1100 is 0x12C, the data byte
  // 0x2C.
  const LcdFrame frame{clock_.now(), (shift_ & 0x100) != 0,
                       static_cast<std::uint8_t>(shift_ & 0xFF)};
  shift_ = 0;
  bit_count_ = 0;
  on_frame_(frame);
}

void LcdLinkReceiver::SaveState(StateWriter &out) const {
  out.U8(port0_);
  out.U8(port3_);
  out.U32(shift_);
  out.I32(bit_count_);
}

void LcdLinkReceiver::RestoreState(StateReader &in) {
  port0_ = in.U8();
  port3_ = in.U8();
  shift_ = in.U32();
  bit_count_ = in.I32();
  // The ninth bit sets the count back to 0, so a saved count lies in 0..8.
  if (bit_count_ < 0 || bit_count_ >= kFrameBits) {
    in.Fail();
    bit_count_ = 0;
  }
}

}  // namespace corvane::sim
