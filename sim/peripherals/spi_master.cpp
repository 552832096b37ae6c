/*
 * Register writes drive the model. Control and divider writes only store masked bits, while a data
 * write becomes a byte whose start and end ticks are worked out at once. That byte goes to the
 * AD9833 if the pins are routed, then to the log, then to the listeners.
 */
#include "sim/peripherals/spi_master.h"

#include <algorithm>

namespace corvane::sim {

namespace {
constexpr std::uint32_t kShifting = hw::SPICON_ENABLE.mask() | hw::SPICON_MASTER.mask();
constexpr int kSpiPort = 1, kSclkPin = 4, kMosiPin = 6;
constexpr std::uint32_t kSpiFunction = 2;
}  // namespace

bool SpiMaster::PinsRouted() const {
  const std::uint32_t con = gpio_.con(kSpiPort);
  auto function = [con](int pin) { return (con >> (4 * pin)) & 3; };
  return function(kSclkPin) == kSpiFunction && function(kMosiPin) == kSpiFunction;
}

void SpiMaster::Send(std::uint8_t value) {
  if ((spicon_ & kShifting) != kShifting) {
    ++dropped_writes_;
    return;
  }
  // A byte starts now or when the queue ahead is out. At the reset divider a bit takes 2 x 28 = 56
  // ticks, so a byte written at 1000 to an idle link ends at 1448, and one written at 1100 runs
  // from 1448 to 1896.
  const Ticks start = std::max(clock_.now(), busy_until_);
  const Ticks end = start + 8 * bit_ticks();
  busy_until_ = end;
  SpiByte byte{start, end, value, false, PinsRouted()};
  if (byte.on_pins) {
    // Tested before the increment, so routed bytes 0, 2, 4 open a frame. Unrouted bytes are not
    // counted and leave the pairing as it was.
    byte.frame_start = routed_bytes_ % 2 == 0;
    ++routed_bytes_;
    dds_.ShiftByte(value, byte.frame_start, end);
  }
  bytes_.push_back(byte);
  for (auto &listener : listeners_) listener(byte);
}

bool SpiMaster::Write(std::uint32_t address, std::uint32_t value, unsigned width) {
  if (width != 4) return false;
  switch (address) {
    case hw::SPITX_ADDR:
      Send(static_cast<std::uint8_t>(hw::SPITX_BYTE.Get(value)));
      return true;
    case hw::SPIDIV_ADDR:
      spidiv_ = value & hw::SPIDIV_DIVIDER.mask();
      return true;
    case hw::SPICON_ADDR:
      spicon_ = value & hw::SPICON_STORED.mask();
      return true;
    default:  // SPISTA and SPIRX are read only
      return false;
  }
}

void SpiMaster::SaveState(StateWriter &out) const {
  out.U32(spicon_);
  out.U32(spidiv_);
  out.U64(busy_until_);
  out.U32(routed_bytes_);
  out.U32(dropped_writes_);
  SaveLogCount(out, bytes_);
}

void SpiMaster::RestoreState(StateReader &in) {
  spicon_ = in.U32();
  spidiv_ = in.U32();
  busy_until_ = in.U64();
  routed_bytes_ = in.U32();
  dropped_writes_ = in.U32();
  RestoreLogCount(in, bytes_);
}

}  // namespace corvane::sim
