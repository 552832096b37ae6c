// The AD9833 waveform generator on the SPI link.
//
// What it models: the chip's serial input (16-bit words, most significant bit first, taken
// while FSYNC is low), its control register and the FREQ0/FREQ1 and PHASE0/PHASE1 registers,
// the phase accumulator and the waveform and frequency at the output.
//
// Choices made:
// - A word takes effect when its 16th bit has been shifted in, i.e. at the end of its second
//   byte on the link. The model keeps received words pending and applies them lazily when
//   the clock has reached that time, so every accessor shows the chip as it is now.
// - FSYNC: the chip takes a word on the 16th clock after FSYNC fell, and further words of
//   16 clocks each while it stays low; FSYNC rising after a number of bits that is no
//   multiple of 16 drops the unfinished word (the datasheet loads nothing without the 16th
//   edge). That is a link fault: the firmware meant a word the chip never took.
// - B28 = 1: a frequency register is loaded by two consecutive words, 14 low bits and then
//   14 high bits, and changes only when the high half arrives. The datasheet asks for the
//   two writes back to back and says nothing of a word between them; the model takes
//   "consecutive" literally: any other word in between (control, phase, the other frequency
//   register) drops the waiting low half, and the next frequency word counts as a low half
//   again. The firmware must never split a pair (the register would be left half old, half
//   new on a chip that keeps the low half), so a split is a link fault too.
// - B28 = 0: HLB selects the half that each frequency word replaces, at once.
// - Phase registers keep 12 bits; bit 12 of a phase word is ignored, as on the chip.
// - RESET holds the phase accumulator at zero (the registers keep their values); SLEEP1
//   stops the clock and SLEEP12 powers the DAC down. In all three the output is reported as
//   kOff and sits at mid-scale.
// - OPBITEN outputs the DAC's most significant bit (kMsb), itself with DIV2 = 1, or divided by
//   two with DIV2 = 0 (then frequency_hz() is half the register's frequency). OPBITEN wins
//   over MODE.
// - MCLK defaults to 2^44 / 234562 Hz (about 75 MHz) so that the factory multiplier 234562
//   turns f hertz into exactly f hertz at the output.
#ifndef CORVANE_SIM_PARTS_AD9833_H
#define CORVANE_SIM_PARTS_AD9833_H

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "sim/bounded_log.h"
#include "sim/clock.h"
#include "sim/part_state.h"
#include "sim/parts/table_sine.h"

namespace corvane::sim {

enum class DdsWave { kOff, kSine, kTriangle, kMsb };

// The phase of a sine or triangle as a line in the master clock, for the ADC's samples: at a
// time t from `from` on, start + step * (t - from) turns in units of 2^-64 (modulo a turn:
// the integer arithmetic wraps there), within error + error_per_tick * (t - from) turns of
// the phase that Normalized(t) works out.
struct DdsPhaseLine {
  Ticks from;
  std::uint64_t start, step;
  double error, error_per_tick;
};

struct DdsWord {
  Ticks when;  // when the word's last bit was shifted in
  std::uint16_t word;
};

// What the chip would take otherwise than the firmware meant: `word` is the number of the
// word that shows it (counted from 1), `what` says what happened.
struct DdsLinkFault {
  Ticks when;
  std::uint64_t word;
  std::string what;
};

std::string Describe(const DdsLinkFault &fault);

class Ad9833 final : public PartState {
 public:
  static constexpr double kDefaultMclkHz = 17592186044416.0 / 234562.0;  // 2^44 / 234562

  // Control register bits, under the chip's own names.
  static constexpr std::uint16_t kB28 = 1u << 13;
  static constexpr std::uint16_t kHlb = 1u << 12;
  static constexpr std::uint16_t kFselect = 1u << 11;
  static constexpr std::uint16_t kPselect = 1u << 10;
  static constexpr std::uint16_t kReset = 1u << 8;
  static constexpr std::uint16_t kSleep1 = 1u << 7;
  static constexpr std::uint16_t kSleep12 = 1u << 6;
  static constexpr std::uint16_t kOpbiten = 1u << 5;
  static constexpr std::uint16_t kDiv2 = 1u << 3;
  static constexpr std::uint16_t kMode = 1u << 1;

  Ad9833(const Clock &clock, double mclk_hz);

  // One byte on the serial input. `frame_start`: FSYNC fell before this byte, so it is the
  // first of a new word. `end` is when its last bit has been clocked in.
  void ShiftByte(std::uint8_t value, bool frame_start, Ticks end);

  // The latest kWordLogCapacity words the chip took (about 8 s of a sweep), oldest first.
  static constexpr std::size_t kWordLogCapacity = std::size_t{1} << 17;  // 2 MB
  const BoundedLog<DdsWord> &words() const;
  // The link faults so far, the first 256; total() counts them all. A scenario or test with
  // any fails.
  const BoundedLog<DdsLinkFault> &link_faults() const;
  void ClearLinkFaults() { faults_.clear(); }
  void ClearLog();

  std::uint16_t control() const;
  std::uint32_t freq(int reg) const;   // 28 bits; reg 0 or 1
  std::uint16_t phase(int reg) const;  // 12 bits; reg 0 or 1
  DdsWave wave() const;
  // Of the register FSELECT picks (halved for the MSB divided by two), also while the output
  // is off.
  double frequency_hz() const;
  double mclk_hz() const { return mclk_hz_; }
  void set_mclk_hz(double hz);

  // The part's state for a snapshot (sim/part_state.h).
  void SaveState(StateWriter &out) const override;
  void RestoreState(StateReader &in) override;

  // The DAC's output at virtual time `t` with the chip's present settings (times before the
  // last change see the present frequency extrapolated backwards), scaled to 0..1: sine 0.5 + 0.5
  // sin, triangle 0 -> 1 -> 0, the MSB 0 or 1, mid-scale 0.5 while off.
  double Normalized(Ticks t) const;
  // A cheap estimate of Normalized(t) - 0.5, the output's swing from mid-scale (no division,
  // no std::sin), and a bound on how far it may lie from it, for the ADC's samples: false where
  // there is none (the MSB's steps, a time before the last change). The bound follows the
  // phase's size: the larger the accumulated cycles, the more their rounding can differ.
  bool EstimateSwing(Ticks t, double &swing, double &error) const;
  // The present setting's phase line (see DdsPhaseLine): false while the output is off or the
  // MSB. It holds until changes() moves.
  bool PhaseLine(DdsPhaseLine &line) const;
  // Counts every change of what Normalized depends on, after bringing the chip up to the
  // clock: a cached phase line is current while this stays the same.
  std::uint64_t changes() const {
    CatchUp();
    return changes_;
  }

 private:
  // Applies the words whose time has come: inline, since nearly always there is none.
  void CatchUp() const {
    if (!pending_.empty() && pending_.front().when <= clock_.now()) ApplyDueWords();
  }
  void ApplyDueWords() const;
  void Apply(std::uint16_t word, Ticks when) const;
  // Phase accumulator bookkeeping: cycles run up to `when` at the old rate are folded in
  // before anything that changes the rate.
  void FoldPhase(Ticks when) const;
  double CyclesAt(Ticks t) const;
  // The selected FREQ register's frequency, and the accumulator's: 0 in reset or sleep.
  double SelectedHz() const;
  double AccumulatorHz() const;

  const Clock &clock_;
  double mclk_hz_;

  // Serial input.
  std::uint32_t shift_ = 0;
  int shift_bits_ = 0;

  // Words received whose time has not come yet; applied in order by CatchUp.
  mutable std::deque<DdsWord> pending_;
  mutable BoundedLog<DdsWord> words_{kWordLogCapacity};
  mutable BoundedLog<DdsLinkFault> faults_{256, LogPolicy::kKeepFirst};
  mutable std::uint64_t word_count_ = 0;
  mutable std::uint16_t low_half_word_ = 0;

  // Chip state (mutable: it follows the clock lazily).
  mutable std::uint16_t control_ = 0;
  mutable std::uint32_t freq_[2] = {0, 0};
  mutable std::uint16_t phase_[2] = {0, 0};
  mutable int low_half_reg_ = -1;  // frequency register whose B28 low half is waiting
  mutable std::uint32_t low_half_ = 0;
  mutable Ticks phase_time_ = 0;     // accumulator cycles are known up to here
  mutable double phase_cycles_ = 0;  // whole and fractional cycles since the last reset
  mutable std::uint64_t changes_ = 0;
};

// Inline below: wave() and the estimate are steps of every ADC sample.

inline DdsWave Ad9833::wave() const {
  CatchUp();
  if (control_ & (kReset | kSleep1 | kSleep12)) return DdsWave::kOff;
  if (control_ & kOpbiten) return DdsWave::kMsb;
  return (control_ & kMode) ? DdsWave::kTriangle : DdsWave::kSine;
}

inline double Ad9833::SelectedHz() const {
  constexpr double kTwoTo28 = 268435456.0;
  return freq_[(control_ & kFselect) ? 1 : 0] * mclk_hz_ / kTwoTo28;
}

inline double Ad9833::AccumulatorHz() const {
  if (control_ & (kReset | kSleep1)) return 0;
  return SelectedHz();
}

// Normalized computes the cycles as phase_cycles_ + hz * (ticks / kMasterHz) + offset, this as
// phase_cycles_ + hz * (ticks * (1 / kMasterHz)) + offset: each within a few rounding units of
// the true sum, so within 9 units of its magnitude of each other; the bound takes 32.
// Both shapes estimated are periodic and continuous, so the distance between the two phases
// (modulo whole cycles) bounds the distance between the values: pi times it for the sine's
// swing of 0.5 sin (which adds half the table's error; std::sin's own is far below it), twice
// it for the triangle's.
inline bool Ad9833::EstimateSwing(Ticks t, double &swing, double &error) const {
  constexpr double kPi = 3.14159265358979323846;
  constexpr double kSecondsPerTick = 1.0 / kMasterHz;
  constexpr double kUnit = 1.0 / 9007199254740992.0;  // 2^-53, a double's rounding unit
  const DdsWave w = wave();                           // brings the chip up to the clock
  if (w == DdsWave::kOff) {
    swing = 0;
    error = 0;
    return true;
  }
  if (w == DdsWave::kMsb || t < phase_time_) return false;
  const double offset = phase_[(control_ & kPselect) ? 1 : 0] / 4096.0;
  const double run = AccumulatorHz() * (static_cast<double>(t - phase_time_) * kSecondsPerTick);
  const double cycles = phase_cycles_ + run + offset;
  // Not negative here, so truncation is the floor; past 2^52 cycles there is no fraction left.
  if (!(cycles < 4503599627370496.0)) return false;
  const double fraction = cycles - static_cast<double>(static_cast<std::int64_t>(cycles));
  const double phase_error = 32 * kUnit * (phase_cycles_ + run + 1);
  if (w == DdsWave::kSine) {
    swing = 0.5 * TableSine(fraction);
    error = kPi * phase_error + kTableSineError;
  } else {
    swing = fraction < 0.5 ? 2 * fraction - 0.5 : 1.5 - 2 * fraction;
    error = 2 * phase_error + 4 * kUnit;
  }
  return true;
}

}  // namespace corvane::sim

#endif
