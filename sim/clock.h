// The one virtual clock of the simulated board. Time counts ticks of the ADuC7024's
// 41.78 MHz PLL output; the core runs at that rate divided by 2^CD (POWCON), so a core
// cycle is 1, 2, 4 ... ticks. Nothing here reads the wall clock.
#ifndef CORVANE_SIM_CLOCK_H
#define CORVANE_SIM_CLOCK_H

#include <cstdint>
#include <limits>

#include "sim/part_state.h"

namespace corvane::sim {

using Ticks = std::uint64_t;

constexpr Ticks kMasterHz = 41779200;       // 32768 Hz x 1275
constexpr Ticks kTicksPer32kHz = 1275;      // one period of the 32768 Hz timer source
constexpr unsigned kResetClockDivider = 3;  // POWCON's reset value: 5.22 MHz core clock
// A time no run reaches: no event pending, no end set.
constexpr Ticks kNever = std::numeric_limits<Ticks>::max();

constexpr Ticks TicksFromMicros(std::uint64_t us) { return us * kMasterHz / 1000000; }
constexpr Ticks TicksFromMillis(std::uint64_t ms) { return ms * kMasterHz / 1000; }
constexpr Ticks TicksFromSeconds(double s) { return static_cast<Ticks>(s * kMasterHz); }
constexpr double SecondsFromTicks(Ticks t) { return static_cast<double>(t) / kMasterHz; }

class Clock final : public PartState {
 public:
  Ticks now() const { return now_; }
  unsigned clock_divider() const { return cd_; }
  void set_clock_divider(unsigned cd) { cd_ = cd & 7; }

  // Ticks that `cycles` core cycles take at the present clock divider.
  Ticks CyclesToTicks(std::uint64_t cycles) const { return cycles << cd_; }
  void AdvanceCycles(std::uint64_t cycles) { now_ += CyclesToTicks(cycles); }
  void AdvanceTo(Ticks t) {
    if (t > now_) now_ = t;
  }
  double seconds() const { return SecondsFromTicks(now_); }

  // The one place time may go back: a snapshot restored.
  void SaveState(StateWriter &out) const override {
    out.U64(now_);
    out.U8(static_cast<std::uint8_t>(cd_));
  }
  void RestoreState(StateReader &in) override {
    now_ = in.U64();
    cd_ = in.U8() & 7u;
  }

 private:
  Ticks now_ = 0;
  unsigned cd_ = kResetClockDivider;
};

}  // namespace corvane::sim

#endif
