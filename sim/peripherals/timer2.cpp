/*
 * Timer state is worked out from the clock on demand. Start fixes the first timeout, and Settle
 * catches up on the timeouts that have passed since the last look. Timeout queries and register
 * writes settle first, so they act on the state as of now.
 */
#include "sim/peripherals/timer2.h"

namespace corvane::sim {

namespace {
constexpr unsigned kPrescaleShift[] = {0, 4, 8, 15};
constexpr std::uint32_t kCoreClockSource = 3;
}  // namespace

Ticks Timer2::CountTicks() const {
  const Ticks source_ticks =
      hw::T2CON_SOURCE.Get(control_) == kCoreClockSource ? clock_.CyclesToTicks(1) : kTicksPer32kHz;
  return source_ticks << kPrescaleShift[hw::T2CON_PRESCALE.Get(control_)];
}

std::uint64_t Timer2::Reload() const {
  // Periodic: T2LD down to 0 (or up to the top) and reload; free running: the full range.
  if (!hw::T2CON_PERIODIC.In(control_)) return std::uint64_t{1} << 32;
  // Counting up from 0xFFFFFFFD takes 3 counts to pass the top. The 64-bit arithmetic lets a load
  // of 0 give the full 2^32.
  if (hw::T2CON_COUNT_UP.In(control_)) return (std::uint64_t{1} << 32) - load_;
  return std::uint64_t{load_} + 1;
}

void Timer2::Settle() const {
  if (!running_) return;
  const Ticks now = clock_.now();
  if (now < next_) return;
  // A timeout due exactly now counts as passed. With next_ 100, period_ 40 and now 190, 90 / 40 +
  // 1 = 3 have passed (100, 140, 180) and next_ becomes 220.
  const std::uint64_t passed = (now - next_) / period_ + 1;
  timeouts_ += passed;
  latched_ = true;
  next_ += passed * period_;
}

void Timer2::Start() {
  // The count length is sampled here from control_ and the core clock, so control_ must be set
  // before Start.
  count_ticks_ = CountTicks();
  period_ = Reload() * count_ticks_;
  next_ = clock_.now() + period_;
  running_ = true;
}

Ticks Timer2::next_timeout() const {
  Settle();
  return running_ ? next_ : kNever;
}

std::uint64_t Timer2::timeouts() const {
  Settle();
  return timeouts_;
}

std::uint32_t Timer2::value() const {
  if (!running_) return held_value_;
  Settle();
  // Counts left before the next timeout, the one in progress included.
  const std::uint64_t left = (next_ - clock_.now() + count_ticks_ - 1) / count_ticks_;
  if (hw::T2CON_COUNT_UP.In(control_)) {
    return static_cast<std::uint32_t>((std::uint64_t{1} << 32) - left);
  }
  const std::uint64_t top = hw::T2CON_PERIODIC.In(control_) ? load_ : 0xFFFFFFFFull;
  // After T2LD is lowered in mid-count, the old count can have more left than the new load allows.
  // With 8 counts left and a load of 3, the value reads 3 until left falls to 4 or less.
  return static_cast<std::uint32_t>(left > top + 1 ? top : left - 1);
}

bool Timer2::Read(std::uint32_t address, unsigned width, std::uint32_t &value) {
  if (width != 4) return false;
  switch (address) {
    case hw::T2LD_ADDR:
      value = load_;
      return true;
    case hw::T2VAL_ADDR:
      value = this->value();
      return true;
    case hw::T2CON_ADDR:
      value = control_;
      return true;
    default:  // T2CLRI is write only
      return false;
  }
}

bool Timer2::Write(std::uint32_t address, std::uint32_t value, unsigned width) {
  if (width != 4) return false;
  switch (address) {
    case hw::T2LD_ADDR:
      // Timeouts already due must be counted with the old period_ before it changes.
      Settle();
      load_ = value;
      // The count in progress runs out; the new load applies from the next reload.
      if (running_) period_ = Reload() * count_ticks_;
      return true;
    case hw::T2CON_ADDR: {
      Settle();
      const bool enable = hw::T2CON_ENABLE.In(value);
      // Taken before control_ and running_ change, because value() depends on both.
      if (running_ && !enable) held_value_ = this->value();
      control_ = value & hw::T2CON_STORED.mask();
      // Only going from halted to running calls Start; writing the enable bit again leaves next_
      // alone.
      if (enable && !running_) {
        Start();
      } else if (!enable) {
        running_ = false;
      }
      return true;
    }
    case hw::T2CLRI_ADDR:
      // Latches what is already due so that the clear covers it; otherwise a later Settle would
      // raise the interrupt again for a timeout before this write.
      Settle();
      latched_ = false;
      return true;
    default:  // T2VAL is read only
      return false;
  }
}

void Timer2::SaveState(StateWriter &out) const {
  out.U32(load_);
  out.U32(control_);
  out.Bool(running_);
  out.U64(count_ticks_);
  out.U64(period_);
  out.U64(next_);
  out.Bool(latched_);
  out.U64(timeouts_);
  out.U32(held_value_);
}

void Timer2::RestoreState(StateReader &in) {
  load_ = in.U32();
  control_ = in.U32();
  running_ = in.Bool();
  count_ticks_ = in.U64();
  period_ = in.U64();
  next_ = in.U64();
  latched_ = in.Bool();
  timeouts_ = in.U64();
  held_value_ = in.U32();
}

}  // namespace corvane::sim
