/*
 * Serves the SPI registers by their offset from kBase and turns data writes into timed bytes. Send
 * queues each accepted byte behind the one in flight by moving busy_until_ forward, and Read
 * derives the busy flag from that same time, so no step per tick is needed.
 */
#include "sim/spi_master.h"

#include <algorithm>

namespace corvane::sim {

namespace {
constexpr std::uint32_t kSpista = 0x00, kSpirx = 0x04, kSpitx = 0x08, kSpidiv = 0x0C,
                        kSpicon = 0x10;
constexpr std::uint32_t kEnable = 1u << 0, kMaster = 1u << 1;
constexpr int kSpiPort = 1, kSclkPin = 4, kMosiPin = 6;
constexpr std::uint32_t kSpiFunction = 2;
}  // namespace

bool SpiMaster::PinsRouted() const {
  const std::uint32_t con = gpio_.con(kSpiPort);
  auto function = [con](int pin) { return (con >> (4 * pin)) & 3; };
  return function(kSclkPin) == kSpiFunction && function(kMosiPin) == kSpiFunction;
}

void SpiMaster::Send(std::uint8_t value) {
  // Both bits must be set. A dropped write is only counted: it takes no link time and does not
  // reach the log.
  if ((spicon_ & (kEnable | kMaster)) != (kEnable | kMaster)) {
    ++dropped_writes_;
    return;
  }
  const Ticks start = std::max(clock_.now(), busy_until_);
  const Ticks end = start + 8 * bit_ticks();
  busy_until_ = end;
  SpiByte byte{start, end, value, false, PinsRouted()};
  if (byte.on_pins) {
    // The count before this byte decides: even opens a pair, odd closes it. The count is saved
    // with the state, so a restore between two bytes of a pair keeps the framing.
    byte.frame_start = routed_bytes_ % 2 == 0;
    ++routed_bytes_;
    dds_.ShiftByte(value, byte.frame_start, end);
  }
  bytes_.push_back(byte);
  // Listeners run last and so see the final frame_start and on_pins.
  for (auto &listener : listeners_) listener(byte);
}

bool SpiMaster::Read(std::uint32_t address, unsigned width, std::uint32_t &value) {
  if (width != 4) return false;
  // An address below kBase wraps to a large unsigned offset and ends in the default case.
  switch (address - kBase) {
    case kSpista:
      value = busy() ? 1 : 0;
      return true;
    case kSpirx:
      value = 0;
      return true;
    case kSpitx:  // write only on the part; reads 0
      value = 0;
      return true;
    case kSpidiv:
      value = spidiv_;
      return true;
    case kSpicon:
      value = spicon_;
      return true;
    default:
      return false;
  }
}

bool SpiMaster::Write(std::uint32_t address, std::uint32_t value, unsigned width) {
  if (width != 4) return false;
  switch (address - kBase) {
    case kSpitx:
      // Only the low 8 bits are sent: 0x1A5 goes out as 0xA5.
      Send(static_cast<std::uint8_t>(value));
      return true;
    case kSpidiv:
      spidiv_ = value & 0xFF;
      return true;
    case kSpicon:
      spicon_ = value & 0xFFFF;
      return true;
    case kSpista:  // read only
    case kSpirx:
      return false;
    default:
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

// Fields carry no tags here, so the reads must keep the order and widths of SaveState.
void SpiMaster::RestoreState(StateReader &in) {
  spicon_ = in.U32();
  spidiv_ = in.U32();
  busy_until_ = in.U64();
  routed_bytes_ = in.U32();
  dropped_writes_ = in.U32();
  RestoreLogCount(in, bytes_);
}

}  // namespace corvane::sim
