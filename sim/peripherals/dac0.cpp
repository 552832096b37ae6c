/*
 * Keeps two masked register words and works the output voltage out from them on each call, so a
 * write or a restored snapshot shows in the next volts() with nothing to recompute.
 */
#include "sim/peripherals/dac0.h"

namespace corvane::sim {

double Dac0::full_scale_volts() const {
  switch (hw::DAC0CON_RANGE.Get(con_)) {
    case 1:
    case 3:
      return kVrefVolts;
    case 2:
      return kAvddVolts;
    default:
      return 0;
  }
}

double Dac0::volts() const {
  if (!hw::DAC0CON_RUN.In(con_)) return 0;  // held cleared at 0 V
  // Dividing by 4095, not 4096, lets the top code reach full scale: on the 3.3 V range code 4095
  // gives 3.3 V and code 2048 about 1.65 V.
  return full_scale_volts() * code() / 4095.0;
}

bool Dac0::Read(std::uint32_t address, unsigned width, std::uint32_t &value) {
  if (width != 4) return false;
  switch (address) {
    case hw::DAC0CON_ADDR:
      value = con_;
      return true;
    case hw::DAC0DAT_ADDR:
      value = dat_;
      return true;
    default:
      return false;
  }
}

bool Dac0::Write(std::uint32_t address, std::uint32_t value, unsigned width) {
  if (width != 4) return false;
  switch (address) {
    case hw::DAC0CON_ADDR:
      con_ = value & hw::DAC0CON_STORED.mask();
      return true;
    case hw::DAC0DAT_ADDR:
      dat_ = value & hw::DAC0DAT_CODE.mask();
      return true;
    default:
      return false;
  }
}

void Dac0::SaveState(StateWriter &out) const {
  out.U32(con_);
  out.U32(dat_);
}

void Dac0::RestoreState(StateReader &in) {
  con_ = in.U32();
  dat_ = in.U32();
}

}  // namespace corvane::sim
