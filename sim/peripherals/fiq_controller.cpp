/*
 * Holds an enable mask for each of the two lines and asks the sources for their levels whenever a
 * status or signal register is read. Both register blocks share one switch: the address picks the
 * mask, then is moved down to its IRQ twin.
 */
#include "sim/peripherals/fiq_controller.h"

namespace corvane::sim {

namespace {
// The FIQ registers lie where the IRQ ones do, the same distance on.
constexpr std::uint32_t kFiqOffset = hw::FIQSTA_ADDR - hw::IRQSTA_ADDR;
// Read and Write reuse the IRQ case labels for FIQ addresses, which works only while both blocks
// have the same spacing.
static_assert(hw::FIQEN_ADDR - hw::IRQEN_ADDR == kFiqOffset &&
              hw::FIQSIG_ADDR - hw::IRQSIG_ADDR == kFiqOffset &&
              hw::FIQCLR_ADDR - hw::IRQCLR_ADDR == kFiqOffset);
}  // namespace

bool FiqController::Read(std::uint32_t address, unsigned width, std::uint32_t &value) {
  if (width != 4) return false;
  const bool fiq = address >= hw::FIQSTA_ADDR;
  const std::uint32_t enabled = fiq ? fiq_enabled_ : irq_enabled_;
  switch (fiq ? address - kFiqOffset : address) {
    case hw::IRQSTA_ADDR:
      value = signals() & enabled;
      return true;
    case hw::IRQSIG_ADDR:
      value = signals();
      return true;
    case hw::IRQEN_ADDR:
      value = enabled;
      return true;
    default:  // xxxCLR is write only
      return false;
  }
}

bool FiqController::Write(std::uint32_t address, std::uint32_t value, unsigned width) {
  if (width != 4) return false;
  const bool fiq = address >= hw::FIQSTA_ADDR;
  std::uint32_t &enabled = fiq ? fiq_enabled_ : irq_enabled_;
  switch (fiq ? address - kFiqOffset : address) {
    case hw::IRQEN_ADDR:
      enabled |= value & hw::IRQEN_SOURCES.mask();
      return true;
    case hw::IRQCLR_ADDR:
      // Needs no source mask, since clearing cannot set a stray bit: 0x04 written over an enabled
      // 0x0C leaves 0x08.
      enabled &= ~value;
      return true;
    default:  // status and signals are read only
      return false;
  }
}

void FiqController::SaveState(StateWriter &out) const {
  out.U32(fiq_enabled_);
  out.U32(irq_enabled_);
}

void FiqController::RestoreState(StateReader &in) {
  fiq_enabled_ = in.U32();
  irq_enabled_ = in.U32();
}

}  // namespace corvane::sim
