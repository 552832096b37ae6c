// The ADuC7024's interrupt controller: IRQSTA, IRQSIG, IRQEN, IRQCLR and FIQSTA, FIQSIG,
// FIQEN, FIQCLR (platform/aduc7024_registers.h).
//
// What it models: the enable masks of both lines and the source signals as the status
// registers show them. A write to xxxEN sets the bits written, a write to xxxCLR clears
// them; xxxEN reads back the enabled mask; xxxSIG the raw source signals; xxxSTA the
// signals that are enabled.
//
// Choices made:
// - The source signals are the lines it is given (InterruptSources below: on the board, the
//   lines of every part, sim/board_part.h), each on its bit; it knows no source by name. A source
//   no part drives reads 0; bit 0 (the OR of all sources) is not modelled.
// - It latches nothing: a source holds its own line raised until the source is cleared
//   (Timer2 until T2CLRI), so a source disabled for a moment and enabled again asserts the
//   FIQ at once, and no tick is lost.
// - The IRQ line is not delivered (the firmware masks IRQs in the core for good); its
//   registers work so that code touching them does not fault.
#ifndef CORVANE_SIM_PERIPHERALS_FIQ_CONTROLLER_H
#define CORVANE_SIM_PERIPHERALS_FIQ_CONTROLLER_H

#include <cstdint>

#include "platform/aduc7024_registers.h"
#include "sim/part_state.h"
#include "sim/peripheral.h"

namespace corvane::sim {

// The interrupt sources as the controller sees them: their lines.
class InterruptSources {
 public:
  // Every source line's level now, each source on its bit of IRQSIG and FIQSIG.
  virtual std::uint32_t Lines() const = 0;

 protected:
  ~InterruptSources() = default;
};

class FiqController final : public Peripheral, public PartState {
 public:
  // Its enable writes change the FIQ line (sim/board_part.h).
  static constexpr bool kWritesMayRaiseEvents = true;

  explicit FiqController(const InterruptSources &sources) : sources_(sources) {}

  bool Read(std::uint32_t address, unsigned width, std::uint32_t &value) override;
  bool Write(std::uint32_t address, std::uint32_t value, unsigned width) override;

  // The raw source signals now.
  std::uint32_t signals() const { return sources_.Lines(); }
  std::uint32_t enabled() const { return fiq_enabled_; }
  std::uint32_t irq_enabled() const { return irq_enabled_; }
  // Whether source lines at `levels` assert the FIQ: for a caller that has the levels at
  // hand (the board, at every boundary of the engines).
  bool Asserts(std::uint32_t levels) const { return (levels & fiq_enabled_) != 0; }

  // The part's state for a snapshot (sim/part_state.h).
  void SaveState(StateWriter &out) const override;
  void RestoreState(StateReader &in) override;

 private:
  const InterruptSources &sources_;
  std::uint32_t fiq_enabled_ = 0;
  std::uint32_t irq_enabled_ = 0;
};

}  // namespace corvane::sim

#endif
