// DAC0 of the ADuC7024: DAC0CON and DAC0DAT (12-bit code in bits 16 to 27; addresses and
// fields in platform/aduc7024_registers.h). On the board its output is the comparator's threshold
// on the square path.
//
// Choices made:
// - DAC0CON bits 0-1 select the range: 00 powered down (output 0 V), 01 0 to VREF (2.5 V),
//   10 0 to AVDD (3.3 V), 11 0 to DACREF (taken as 2.5 V, the board ties it to VREF).
//   Bit 4 clear holds the output cleared at 0 V. The firmware's 0x12 is the 0 to AVDD range,
//   running; its 0x02 leaves the DAC cleared.
// - DAC0DAT keeps only bits 16 to 27; the reserved bits read 0.
// - The output follows a write at once (no settling time).
#ifndef CORVANE_SIM_PERIPHERALS_DAC0_H
#define CORVANE_SIM_PERIPHERALS_DAC0_H

#include <cstdint>

#include "platform/aduc7024_registers.h"
#include "sim/part_state.h"
#include "sim/peripheral.h"

namespace corvane::sim {

class Dac0 final : public Peripheral, public PartState {
 public:
  static constexpr double kAvddVolts = 3.3;
  static constexpr double kVrefVolts = 2.5;

  bool Read(std::uint32_t address, unsigned width, std::uint32_t &value) override;
  bool Write(std::uint32_t address, std::uint32_t value, unsigned width) override;

  std::uint32_t con() const { return con_; }
  std::uint32_t dat() const { return dat_; }
  std::uint16_t code() const { return static_cast<std::uint16_t>(hw::DAC0DAT_CODE.Get(dat_)); }
  // The range's full scale in volts (0 when powered down).
  double full_scale_volts() const;
  double volts() const;

  // The part's state for a snapshot (sim/part_state.h).
  void SaveState(StateWriter &out) const override;
  void RestoreState(StateReader &in) override;

 private:
  std::uint32_t con_ = 0;
  std::uint32_t dat_ = 0;
};

}  // namespace corvane::sim

#endif
