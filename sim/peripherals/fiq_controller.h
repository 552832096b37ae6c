// The ADuC7024's interrupt controller: IRQSTA, IRQSIG, IRQEN, IRQCLR and FIQSTA, FIQSIG,
// FIQEN, FIQCLR (platform/aduc7024_registers.h).
//
// What it models: the enable masks of both lines and the source signals as the status
// registers show them. A write to xxxEN sets the bits written, a write to xxxCLR clears
// them; xxxEN reads back the enabled mask; xxxSIG the raw source signals; xxxSTA the
// signals that are enabled.
//
// Choices made:
// - The one source wired is Timer2 (bit 4, 0x10): its interrupt as Timer2 latches it. The
//   other sources read 0; bit 0 (the OR of all sources) is not modelled.
// - Since Timer2's interrupt stays latched until T2CLRI, a source disabled for a moment and
//   enabled again asserts the FIQ at once: no tick is lost.
// - The IRQ line is not delivered (the firmware masks IRQs in the core for good); its
//   registers work so that code touching them does not fault.
#ifndef CORVANE_SIM_PERIPHERALS_FIQ_CONTROLLER_H
#define CORVANE_SIM_PERIPHERALS_FIQ_CONTROLLER_H

#include <cstdint>

#include "platform/aduc7024_registers.h"
#include "sim/part_state.h"
#include "sim/peripheral.h"
#include "sim/peripherals/timer2.h"

namespace corvane::sim {

class FiqController final : public Peripheral, public PartState {
 public:
  static constexpr std::uint32_t kTimer2Bit = hw::FIQEN_TIMER2.mask();

  explicit FiqController(const Timer2 &timer2) : timer2_(timer2) {}

  bool Read(std::uint32_t address, unsigned width, std::uint32_t &value) override;
  bool Write(std::uint32_t address, std::uint32_t value, unsigned width) override;

  // The raw source signals now.
  std::uint32_t signals() const { return timer2_.interrupt_latched() ? kTimer2Bit : 0; }
  std::uint32_t enabled() const { return fiq_enabled_; }
  std::uint32_t irq_enabled() const { return irq_enabled_; }
  bool asserted() const { return (signals() & fiq_enabled_) != 0; }

  // The part's state for a snapshot (sim/part_state.h).
  void SaveState(StateWriter &out) const override;
  void RestoreState(StateReader &in) override;

 private:
  const Timer2 &timer2_;
  std::uint32_t fiq_enabled_ = 0;
  std::uint32_t irq_enabled_ = 0;
};

}  // namespace corvane::sim

#endif
