// The ADuC7024's SPI master and the board wiring that carries it to the AD9833.
//
// What it models: SPISTA, SPIRX, SPITX, SPIDIV (reset 0x1B) and SPICON
// (platform/aduc7024_registers.h). A write to SPITX starts a byte; SPISTA bit 0 reads 1 for the
// byte's transfer time, 8 bits at 41.78 MHz / (2 x (1 + SPIDIV)) (about 746 kHz with the
// reset divider), independent of the core clock divider CD.
//
// Choices made:
// - A byte is shifted only while SPICON has the enable (bit 0) and master (bit 1) bits set;
//   a SPITX write otherwise is dropped and counted in dropped_writes(). The other SPICON
//   bits (clock phase and polarity, transfer mode) are stored but do not change the model:
//   the board's link works the one way the firmware sets it up.
// - A byte reaches the AD9833 only when P1.4 (SCLK) and P1.6 (MOSI) have GP1CON function 2;
//   otherwise it is shifted and logged but the chip sees nothing (on_pins false).
// - A SPITX write while a byte is in flight queues behind it (no FIFO depth is modelled;
//   the firmware always waits for SPISTA).
// - FSYNC wiring: the board frames the link's bytes in pairs in arrival order, FSYNC low
//   across each pair (falling before the first byte, rising after the second). So a word
//   whose two bytes are separated by another transfer arrives broken, as on the board.
// - SPISTA bit 0 is the only status bit modelled; SPIRX reads 0 (the AD9833 has no data
//   output, MISO is not driven).
#ifndef CORVANE_SIM_PERIPHERALS_SPI_MASTER_H
#define CORVANE_SIM_PERIPHERALS_SPI_MASTER_H

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/aduc7024_registers.h"
#include "sim/bounded_log.h"
#include "sim/clock.h"
#include "sim/part_state.h"
#include "sim/parts/ad9833.h"
#include "sim/peripheral.h"
#include "sim/peripherals/gpio.h"

namespace corvane::sim {

struct SpiByte {
  Ticks start;
  Ticks end;
  std::uint8_t value;
  bool frame_start;  // FSYNC fell just before this byte: the first byte of a word
  bool on_pins;      // routed to the pins (and so to the AD9833)
};

class SpiMaster final : public Peripheral, public PartState {
 public:
  static constexpr std::uint32_t kResetDivider = hw::SPIDIV_RESET;

  SpiMaster(const Clock &clock, const Gpio &gpio, Ad9833 &dds)
      : clock_(clock), gpio_(gpio), dds_(dds) {}

  // Inline (below): during a sweep the FIQ's polls of SPISTA are most of the board's reads.
  inline bool Read(std::uint32_t address, unsigned width, std::uint32_t &value) override;
  bool Write(std::uint32_t address, std::uint32_t value, unsigned width) override;

  // The latest kByteLogCapacity bytes sent (about 4 s of a sweep), oldest first.
  static constexpr std::size_t kByteLogCapacity = std::size_t{1} << 17;  // 3 MB
  const BoundedLog<SpiByte> &bytes() const { return bytes_; }
  void ClearLog() { bytes_.clear(); }
  // Called for every byte as it starts, with its start and end (for traces of the pins).
  void AddByteListener(std::function<void(const SpiByte &)> listener) {
    listeners_.push_back(std::move(listener));
  }

  bool busy() const { return clock_.now() < busy_until_; }
  // When the byte in flight (and any queued behind it) is out: SPISTA reads busy until then.
  Ticks busy_until() const { return busy_until_; }
  std::uint32_t spicon() const { return spicon_; }
  std::uint32_t spidiv() const { return spidiv_; }
  // Ticks one bit takes at the present divider.
  Ticks bit_ticks() const { return 2 * (1 + Ticks{hw::SPIDIV_DIVIDER.Get(spidiv_)}); }
  unsigned dropped_writes() const { return dropped_writes_; }

  // The part's state for a snapshot (sim/part_state.h).
  void SaveState(StateWriter &out) const override;
  void RestoreState(StateReader &in) override;

 private:
  void Send(std::uint8_t value);
  bool PinsRouted() const;

  const Clock &clock_;
  const Gpio &gpio_;
  Ad9833 &dds_;
  std::uint32_t spicon_ = 0;
  std::uint32_t spidiv_ = kResetDivider;
  Ticks busy_until_ = 0;
  unsigned routed_bytes_ = 0;  // bytes that reached the FSYNC framing, for the pairing
  unsigned dropped_writes_ = 0;
  BoundedLog<SpiByte> bytes_{kByteLogCapacity};
  std::vector<std::function<void(const SpiByte &)>> listeners_;
};

inline bool SpiMaster::Read(std::uint32_t address, unsigned width, std::uint32_t &value) {
  if (width != 4) return false;
  switch (address) {
    case hw::SPISTA_ADDR:
      value = busy() ? hw::SPISTA_BUSY.mask() : 0;
      return true;
    case hw::SPIRX_ADDR:
      value = 0;
      return true;
    case hw::SPITX_ADDR:  // write only on the part; reads 0
      value = 0;
      return true;
    case hw::SPIDIV_ADDR:
      value = spidiv_;
      return true;
    case hw::SPICON_ADDR:
      value = spicon_;
      return true;
    default:
      return false;
  }
}

}  // namespace corvane::sim

#endif
