/*
 * Answers word accesses to two banks of interrupt registers, FIQ and IRQ, which share their
 * signals but have an enable mask each. Software sets and clears mask bits through separate
 * registers, and the two masks are what goes into the saved state.
 */
#include "sim/fiq_controller.h"

namespace corvane::sim {

namespace {
constexpr std::uint32_t kSta = 0x00, kSig = 0x04, kEn = 0x08, kClr = 0x0C;
constexpr std::uint32_t kSourceBits = 0x7FFFF;  // the ADuC7024's 19 sources
}  // namespace

bool FiqController::Read(std::uint32_t address, unsigned width, std::uint32_t &value) {
  if (width != 4) return false;
  const bool fiq = address >= kFiqBase;
  const std::uint32_t enabled = fiq ? fiq_enabled_ : irq_enabled_;
  switch (address - (fiq ? kFiqBase : kIrqBase)) {
    case kSta:
      value = signals() & enabled;
      return true;
    case kSig:
      value = signals();
      return true;
    case kEn:
      value = enabled;
      return true;
    default:  // xxxCLR is write only
      return false;
  }
}

bool FiqController::Write(std::uint32_t address, std::uint32_t value, unsigned width) {
  if (width != 4) return false;
  const bool fiq = address >= kFiqBase;
  std::uint32_t &enabled = fiq ? fiq_enabled_ : irq_enabled_;
  switch (address - (fiq ? kFiqBase : kIrqBase)) {
    case kEn:
      // Ones add sources and zeros change nothing: 0x4 on a mask of 0x3 gives 0x7, and clearing
      // 0x1 then gives 0x6.
      enabled |= value & kSourceBits;
      return true;
    case kClr:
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

// Reads in the order SaveState writes, FIQ mask first; the two must change together.
void FiqController::RestoreState(StateReader &in) {
  fiq_enabled_ = in.U32();
  irq_enabled_ = in.U32();
}

}  // namespace corvane::sim
