/*
 * Keeps the two registers of a DAC and works out the output voltage from their stored bits each
 * time it is asked.
 */
#include "sim/dac0.h"

namespace corvane::sim {

namespace {
constexpr std::uint32_t kDac0con = 0x00, kDac0dat = 0x04;
constexpr std::uint32_t kRunning = 1u << 4;  // clear: output held at 0 V
constexpr std::uint32_t kDataBits = 0x0FFF0000;
}  // namespace

double Dac0::full_scale_volts() const {
  switch (con_ & 3) {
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
  if (!(con_ & kRunning)) return 0;
  // Dividing by 4095, not 4096, makes code 4095 give exactly the full-scale voltage.
  return full_scale_volts() * code() / 4095.0;
}

bool Dac0::Read(std::uint32_t address, unsigned width, std::uint32_t &value) {
  if (width != 4) return false;
  switch (address - kBase) {
    case kDac0con:
      value = con_;
      return true;
    case kDac0dat:
      value = dat_;
      return true;
    default:
      return false;
  }
}

bool Dac0::Write(std::uint32_t address, std::uint32_t value, unsigned width) {
  // A refused access returns false and leaves both registers as they were.
  if (width != 4) return false;
  switch (address - kBase) {
    case kDac0con:
      con_ = value & 0xFF;
      return true;
    case kDac0dat:
      // Bits outside 16 to 27 are dropped: writing 0xFFFFFFFF reads back as 0x0FFF0000.
      dat_ = value & kDataBits;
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
  // Same order as SaveState; both values are 32 bits wide, so a swap would go unnoticed.
  con_ = in.U32();
  dat_ = in.U32();
}

}  // namespace corvane::sim
