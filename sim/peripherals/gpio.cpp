/*
 * Handles outside pin levels, uncounted reads and snapshots; ordinary register access is inline in
 * the header. Pin levels are derived from latch, direction and outside level, so they are
 * recomputed when these change.
 */
#include "sim/peripherals/gpio.h"

namespace corvane::sim {

void Gpio::set_external(int port, std::uint8_t levels) {
  Port &p = ports_[port];
  const std::uint8_t before = p.levels;
  p.external = levels;
  p.UpdateLevels();
  Notify(port, before, p.levels);
}

void Gpio::NotifyListeners(int port, std::uint8_t levels) {
  for (auto &listener : listeners_) listener(port, levels);
}

bool Gpio::Peek(std::uint32_t address, unsigned width, std::uint32_t &value) {
  // Read counts DAT reads, so the counters are put back afterwards.
  const std::array<std::uint64_t, kPorts> reads = dat_reads_;
  const bool ok = Read(address, width, value);
  dat_reads_ = reads;
  return ok;
}

void Gpio::SaveState(StateWriter &out) const {
  for (const Port &p : ports_) {
    out.U32(p.con);
    out.U8(p.latch);
    out.U8(p.direction);
    out.U8(p.external);
  }
  for (std::uint64_t reads : dat_reads_) out.U64(reads);
}

void Gpio::RestoreState(StateReader &in) {
  for (Port &p : ports_) {
    p.con = in.U32();
    p.latch = in.U8();
    p.direction = in.U8();
    p.external = in.U8();
    // Levels are not in the snapshot; watchers and listeners are not told.
    p.UpdateLevels();
  }
  for (std::uint64_t &reads : dat_reads_) reads = in.U64();
}

}  // namespace corvane::sim
