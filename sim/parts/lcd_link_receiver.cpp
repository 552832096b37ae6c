/*
 * Turns pin edges into nine-bit frames and passes them on through the handlers. PinsChanged() does
 * the decoding: it gathers bits in shift_ and bit_count_, which a finished frame, chip select
 * rising and a reset each clear. The handlers run inside the pin callback, after that state is
 * cleared.
 */
#include "sim/parts/lcd_link_receiver.h"

#include <utility>

namespace corvane::sim {

namespace {
constexpr int kControlPort = 0;  // CLK and CS
constexpr int kDataPort = 3;     // DATA and RST
// Bits 4 and 5 are used on both ports, so a mask fits only the levels of its own port.
constexpr std::uint8_t kClk = 1 << 4;
constexpr std::uint8_t kCs = 1 << 5;
constexpr std::uint8_t kData = 1 << 5;
constexpr std::uint8_t kRst = 1 << 4;
constexpr int kFrameBits = 9;
}  // namespace

LcdLinkReceiver::LcdLinkReceiver(Gpio &gpio, const Clock &clock, FrameHandler on_frame,
                                 ResetHandler on_reset, CutShortHandler on_cut_short)
    : gpio_(gpio),
      clock_(clock),
      on_frame_(std::move(on_frame)),
      on_reset_(std::move(on_reset)),
      on_cut_short_(std::move(on_cut_short)) {
  gpio.WatchPort(kControlPort, *this, {kClk | kCs, 0});
  gpio.WatchPort(kDataPort, *this, {0, kRst});
}

void LcdLinkReceiver::PinsChanged(int port, std::uint8_t levels, std::uint8_t rose,
                                  std::uint8_t fell) {
  const std::uint8_t data_port = port == kDataPort ? levels : gpio_.levels(kDataPort);
  if (port == kDataPort) {
    if (fell & kRst) {
      shift_ = 0;
      bit_count_ = 0;
      on_reset_();
    }
    return;
  }
  if (port != kControlPort) return;
  // Taken before the clock: when CS and CLK rise together, no bit is shifted in.
  if (rose & kCs) {  // deselected
    const int bits = bit_count_;
    shift_ = 0;
    bit_count_ = 0;
    if (bits != 0 && (data_port & kRst)) on_cut_short_(clock_.now(), bits);
    return;
  }
  const bool selected = !(levels & kCs);
  const bool in_reset = !(data_port & kRst);
  if (!(rose & kClk) || !selected || in_reset) return;
  // Flag 1 and byte 0x3C leave 0x13C, so bit 8 marks data and the low byte is the value.
  shift_ = (shift_ << 1) | ((data_port & kData) ? 1 : 0);
  if (++bit_count_ < kFrameBits) return;
  const LcdFrame frame{clock_.now(), (shift_ & 0x100) != 0,
                       static_cast<std::uint8_t>(shift_ & 0xFF)};
  shift_ = 0;
  bit_count_ = 0;
  on_frame_(frame);
}

void LcdLinkReceiver::SaveState(StateWriter &out) const {
  // The pins' levels as the receiver once kept them (the port holds them now), so that a
  // snapshot keeps its layout.
  out.U8(gpio_.levels(kControlPort));
  out.U8(gpio_.levels(kDataPort));
  out.U32(shift_);
  out.I32(bit_count_);
}

void LcdLinkReceiver::RestoreState(StateReader &in) {
  // Skips the two saved port levels, keeping the reader in step.
  in.U8();
  in.U8();
  shift_ = in.U32();
  bit_count_ = in.I32();
  // A count of nine never rests here, as the ninth bit empties it.
  if (bit_count_ < 0 || bit_count_ >= kFrameBits) {
    in.Fail();
    bit_count_ = 0;
  }
}

}  // namespace corvane::sim
