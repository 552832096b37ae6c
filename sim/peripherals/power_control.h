// Power control of the ADuC7024: POWKEY1, POWCON, POWKEY2 (platform/aduc7024_registers.h).
// POWCON's field CD is the core clock divider (core clock 41.78 MHz / 2^CD), MODE the power
// mode; reset value 0x03.
//
// Choices made:
// - A POWCON write takes effect only in the order POWKEY1 := 0x01, POWCON := value,
//   POWKEY2 := 0xF4, with no other write to these three registers in between; the new CD
//   applies at the POWKEY2 write. Any write out of that order is ignored, drops the
//   sequence and is counted in refused_writes(). Other bus traffic in between does not
//   break the sequence.
// - Power modes other than active (bits 4-6 non-zero) are stored but not modelled: the core
//   does not stop.
// - The key registers read 0.
#ifndef CORVANE_SIM_PERIPHERALS_POWER_CONTROL_H
#define CORVANE_SIM_PERIPHERALS_POWER_CONTROL_H

#include <cstdint>

#include "platform/aduc7024_registers.h"
#include "sim/clock.h"
#include "sim/part_state.h"
#include "sim/peripheral.h"

namespace corvane::sim {

class PowerControl final : public Peripheral, public PartState {
 public:
  static constexpr std::uint32_t kResetPowcon = hw::POWCON_RESET;
  static_assert(kResetPowcon == kResetClockDivider);
  // A new clock divider moves the next event in core cycles (sim/board_part.h).
  static constexpr bool kWritesMayRaiseEvents = true;

  explicit PowerControl(Clock &clock) : clock_(clock) {}

  bool Read(std::uint32_t address, unsigned width, std::uint32_t &value) override;
  bool Write(std::uint32_t address, std::uint32_t value, unsigned width) override;

  std::uint32_t powcon() const { return powcon_; }
  unsigned refused_writes() const { return refused_writes_; }

  // The part's state for a snapshot (sim/part_state.h).
  void SaveState(StateWriter &out) const override;
  void RestoreState(StateReader &in) override;

 private:
  enum class Step { kIdle, kKeyOne, kValue };
  void Refuse();

  Clock &clock_;
  Step step_ = Step::kIdle;
  std::uint32_t powcon_ = kResetPowcon;
  std::uint32_t pending_ = 0;
  unsigned refused_writes_ = 0;
};

}  // namespace corvane::sim

#endif
