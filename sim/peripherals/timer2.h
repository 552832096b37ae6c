// Timer2, the ADuC7024's wake-up timer: T2LD, T2VAL, T2CON and T2CLRI (addresses and fields
// in platform/aduc7024_registers.h). The sweep's tick: T2CON 0x4C0 runs it periodic, counting down
// from the 32768 Hz source, so T2LD 3 gives 8192 timeouts a second; 0x440 halts it.
//
// Choices made:
// - T2CON: bit 7 enable, bit 6 periodic (clear: free running from 0xFFFFFFFF), bit 8 count
//   up, bits 9-10 source (0 and 1 the 32768 Hz crystal, 2 the internal 32768 Hz
//   oscillator, 3 the core clock at the CD in force when the timer starts), bits 2-3
//   prescaler (1, 16, 256, 32768). Bits 4-5 (the time formats) are stored, not modelled.
// - Enabling loads T2VAL from T2LD and restarts the prescaler, so the first timeout comes
//   (T2LD + 1) source periods after the enabling write; each later one a period of
//   (T2LD + 1) after the last. A T2LD write while running applies from the next reload.
// - A timeout latches the interrupt until a T2CLRI write (any value). Timeouts while it is
//   latched are counted (timeouts()) but coalesce into the one latched interrupt, as on the
//   part. Halting keeps T2VAL and a latched interrupt.
// - State follows the clock lazily: nothing ticks, everything is computed from the time.
#ifndef CORVANE_SIM_PERIPHERALS_TIMER2_H
#define CORVANE_SIM_PERIPHERALS_TIMER2_H

#include <cstdint>

#include "platform/aduc7024_registers.h"
#include "sim/clock.h"
#include "sim/part_state.h"
#include "sim/peripheral.h"

namespace corvane::sim {

class Timer2 final : public Peripheral, public PartState {
 public:
  explicit Timer2(const Clock &clock) : clock_(clock) {}

  bool Read(std::uint32_t address, unsigned width, std::uint32_t &value) override;
  bool Write(std::uint32_t address, std::uint32_t value, unsigned width) override;

  bool running() const { return running_; }
  // Inline: the engines ask for the FIQ line at every boundary and host access.
  bool interrupt_latched() const {
    if (running_ && clock_.now() >= next_) Settle();
    return latched_;
  }
  // The next timeout while running (strictly after now); kNever when halted.
  Ticks next_timeout() const;

  // What the board asks of its parts (sim/board_part.h): the next timeout is an event, and
  // the latched interrupt the line of source bit 4.
  Ticks NextEventTime(Ticks /*now*/) const { return next_timeout(); }
  std::uint32_t InterruptLines() const { return interrupt_latched() ? hw::FIQEN_TIMER2.mask() : 0; }
  std::uint64_t timeouts() const;  // since the board started
  std::uint32_t value() const;     // T2VAL now
  Ticks count_ticks() const { return count_ticks_; }

  // The part's state for a snapshot (sim/part_state.h).
  void SaveState(StateWriter &out) const override;
  void RestoreState(StateReader &in) override;

 private:
  void Settle() const;
  void Start();
  Ticks CountTicks() const;
  std::uint64_t Reload() const;  // counts from one timeout to the next

  const Clock &clock_;
  std::uint32_t load_ = 0, control_ = 0;
  bool running_ = false;
  Ticks count_ticks_ = kTicksPer32kHz;  // master ticks a count
  Ticks period_ = 0;                    // master ticks between timeouts
  mutable Ticks next_ = 0;              // next timeout while running
  mutable bool latched_ = false;
  mutable std::uint64_t timeouts_ = 0;
  std::uint32_t held_value_ = 0;  // T2VAL while halted
};

}  // namespace corvane::sim

#endif
