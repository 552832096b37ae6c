/*
 * Guards POWCON with a three-write sequence: step_ records how far it has come, pending_ holds the
 * proposed value, and powcon_ and the clock divider change together at the last write. A write out
 * of order is counted but still returns true, because the register exists.
 */
#include "sim/peripherals/power_control.h"

namespace corvane::sim {

void PowerControl::Refuse() {
  ++refused_writes_;
  step_ = Step::kIdle;
}

bool PowerControl::Read(std::uint32_t address, unsigned width, std::uint32_t &value) {
  if (width != 4) return false;
  switch (address) {
    case hw::POWCON_ADDR:
      value = powcon_;
      return true;
    case hw::POWKEY1_ADDR:
    case hw::POWKEY2_ADDR:
      value = 0;
      return true;
    default:
      return false;
  }
}

bool PowerControl::Write(std::uint32_t address, std::uint32_t value, unsigned width) {
  if (width != 4) return false;
  switch (address) {
    case hw::POWKEY1_ADDR:
      if (value == hw::POWKEY1_KEY) {
        // Counted, yet the new key starts a fresh sequence: key one, key one, value, key two
        // succeeds with one refusal.
        if (step_ != Step::kIdle) ++refused_writes_;  // the earlier sequence is abandoned
        step_ = Step::kKeyOne;
      } else {
        Refuse();
      }
      return true;
    case hw::POWCON_ADDR:
      if (step_ == Step::kKeyOne) {
        // Kept apart from powcon_, so an abandoned sequence leaves the current setting alone.
        pending_ = value & hw::POWCON_STORED.mask();
        step_ = Step::kValue;
      } else {
        Refuse();
      }
      return true;
    case hw::POWKEY2_ADDR:
      if (step_ == Step::kValue && value == hw::POWKEY2_KEY) {
        powcon_ = pending_;
        clock_.set_clock_divider(hw::POWCON_CD.Get(powcon_));
        step_ = Step::kIdle;
      } else {
        Refuse();
      }
      return true;
    default:
      return false;
  }
}

void PowerControl::SaveState(StateWriter &out) const {
  out.U8(static_cast<std::uint8_t>(step_));
  out.U32(powcon_);
  out.U32(pending_);
  out.U32(refused_writes_);
}

void PowerControl::RestoreState(StateReader &in) {
  const std::uint8_t step = in.U8();
  if (step > static_cast<std::uint8_t>(Step::kValue)) in.Fail();
  // A bad step also becomes idle, so step_ always holds a named state.
  step_ = static_cast<Step>(step > static_cast<std::uint8_t>(Step::kValue) ? 0 : step);
  powcon_ = in.U32();
  pending_ = in.U32();
  refused_writes_ = in.U32();
}

}  // namespace corvane::sim
