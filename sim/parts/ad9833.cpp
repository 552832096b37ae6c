#include "sim/parts/ad9833.h"

#include <cmath>
#include <cstdio>

namespace corvane::sim {

namespace {
constexpr std::uint32_t kFreqMask = (1u << 28) - 1;
constexpr std::uint32_t kHalfMask = (1u << 14) - 1;
constexpr double kPi = 3.14159265358979323846;
}  // namespace

Ad9833::Ad9833(const Clock &clock, double mclk_hz)
    : clock_(clock), mclk_hz_(mclk_hz > 0 ? mclk_hz : kDefaultMclkHz) {}

std::string Describe(const DdsLinkFault &fault) {
  char text[96];
  std::snprintf(text, sizeof text,
                "AD9833 link fault at %.6f s, word %llu: ", SecondsFromTicks(fault.when),
                static_cast<unsigned long long>(fault.word));
  return text + fault.what;
}

void Ad9833::ShiftByte(std::uint8_t value, bool frame_start, Ticks end) {
  if (frame_start) {
    if (shift_bits_ != 0) {
      CatchUp();
      faults_.push_back(
          {end, word_count_ + pending_.size() + 1,
           "a word cut short: " + std::to_string(shift_bits_) + " bits when FSYNC rose"});
    }
    shift_ = 0;
    shift_bits_ = 0;
  }
  shift_ = (shift_ << 8) | value;
  shift_bits_ += 8;
  if (shift_bits_ < 16) return;
  // FSYNC stays low only for the board's two-byte frame, so a word is complete here. The
  // words whose time has come are applied first, so that the queue holds only those still
  // in flight however long nobody looks at the chip (a sweep sends 16384 words a second).
  CatchUp();
  pending_.push_back({end, static_cast<std::uint16_t>(shift_)});
  shift_ = 0;
  shift_bits_ = 0;
}

void Ad9833::ApplyDueWords() const {
  const Ticks now = clock_.now();
  while (!pending_.empty() && pending_.front().when <= now) {
    const DdsWord w = pending_.front();
    pending_.pop_front();
    Apply(w.word, w.when);
    words_.push_back(w);
  }
}

void Ad9833::FoldPhase(Ticks when) const {
  if (when <= phase_time_) return;
  phase_cycles_ += AccumulatorHz() * SecondsFromTicks(when - phase_time_);
  phase_time_ = when;
  ++changes_;
}

// Normalized's phase is F = (phase_cycles_ + hz * (dt / kMasterHz)) + offset in doubles, with
// dt = t - phase_time_; with M = phase_cycles_ + hz dt / kMasterHz + 1 it lies within 4.01 u M
// of the exact sum (u = 2^-53, a double's rounding unit: two roundings in the run, two in the
// sums). The line starts from phase_cycles_'s fraction (exact as a double, cut to 64 bits: at
// most 2^-64 off) plus the offset (exact), and steps by hz / kMasterHz rounded once (u of it)
// and cut to 64 bits (2^-64 a tick): within 2^-64 (1 + dt) + u hz dt / kMasterHz of the exact
// sum. Together under 5.02 u M + 2^-64 (1 + dt); the bound takes 8 u M + 2^-63 (1 + dt).
bool Ad9833::PhaseLine(DdsPhaseLine &line) const {
  constexpr double kUnit = 1.0 / 9007199254740992.0;  // 2^-53
  constexpr double kTurn = 18446744073709551616.0;    // 2^64
  constexpr double kTwoToMinus63 = 2.0 / kTurn;
  const DdsWave w = wave();  // brings the chip up to the clock
  if (w != DdsWave::kSine && w != DdsWave::kTriangle) return false;
  const double rate = AccumulatorHz() / static_cast<double>(kMasterHz);  // cycles a tick
  const double cycles = phase_cycles_;
  // Both fractions lie in [0, 1), so their 64-bit images fit.
  const auto start = static_cast<std::uint64_t>((cycles - std::floor(cycles)) * kTurn);
  line.from = phase_time_;
  line.start = start + (std::uint64_t{phase_[(control_ & kPselect) ? 1 : 0]} << 52);
  line.step = static_cast<std::uint64_t>((rate - std::floor(rate)) * kTurn);
  line.error = 8 * kUnit * (cycles + 1) + kTwoToMinus63;
  line.error_per_tick = 8 * kUnit * rate * (1 + 4 * kUnit) + kTwoToMinus63;
  return true;
}

double Ad9833::CyclesAt(Ticks t) const {
  // Before the last change the present rate is extrapolated backwards, which is what a
  // scope view of the last few periods wants.
  const double seconds =
      t >= phase_time_ ? SecondsFromTicks(t - phase_time_) : -SecondsFromTicks(phase_time_ - t);
  return phase_cycles_ + AccumulatorHz() * seconds;
}

void Ad9833::Apply(std::uint16_t word, Ticks when) const {
  FoldPhase(when);
  ++word_count_;
  ++changes_;
  const unsigned target = word >> 14;
  const bool high_half =
      (control_ & kB28) && target != 0 && target != 3 && low_half_reg_ == (target == 1 ? 0 : 1);
  if (low_half_reg_ >= 0 && !high_half) {
    char text[128];
    std::snprintf(text, sizeof text,
                  "FREQ%d's low half (0x%04X) followed by 0x%04X before its high half",
                  low_half_reg_, low_half_word_, word);
    faults_.push_back({when, word_count_, text});
  }
  if (target == 0) {  // control register
    low_half_reg_ = -1;
    control_ = word & 0x3FFF;
    if (control_ & kReset) phase_cycles_ = 0;
    return;
  }
  if (target == 3) {  // phase register: bit 13 picks it, 12 bits of data
    low_half_reg_ = -1;
    phase_[(word >> 13) & 1] = word & 0x0FFF;
    return;
  }
  const int reg = target == 1 ? 0 : 1;
  const std::uint32_t data = word & kHalfMask;
  if (control_ & kB28) {
    if (low_half_reg_ == reg) {
      freq_[reg] = ((data << 14) | low_half_) & kFreqMask;
      low_half_reg_ = -1;
    } else {
      low_half_reg_ = reg;
      low_half_ = data;
      low_half_word_ = word;
    }
    return;
  }
  low_half_reg_ = -1;
  if (control_ & kHlb) {
    freq_[reg] = (freq_[reg] & kHalfMask) | (data << 14);
  } else {
    freq_[reg] = (freq_[reg] & ~kHalfMask) | data;
  }
}

const BoundedLog<DdsLinkFault> &Ad9833::link_faults() const {
  CatchUp();
  return faults_;
}

const BoundedLog<DdsWord> &Ad9833::words() const {
  CatchUp();
  return words_;
}

void Ad9833::ClearLog() {
  CatchUp();
  words_.clear();
}

std::uint16_t Ad9833::control() const {
  CatchUp();
  return control_;
}

std::uint32_t Ad9833::freq(int reg) const {
  CatchUp();
  return freq_[reg & 1];
}

std::uint16_t Ad9833::phase(int reg) const {
  CatchUp();
  return phase_[reg & 1];
}

double Ad9833::frequency_hz() const {
  CatchUp();
  const double hz = SelectedHz();
  const bool halved = (control_ & kOpbiten) && !(control_ & kDiv2);
  return halved ? hz / 2 : hz;
}

void Ad9833::set_mclk_hz(double hz) {
  CatchUp();
  FoldPhase(clock_.now());
  mclk_hz_ = hz > 0 ? hz : kDefaultMclkHz;
  ++changes_;
}

double Ad9833::Normalized(Ticks t) const {
  CatchUp();
  const DdsWave w = wave();
  if (w == DdsWave::kOff) return 0.5;
  const double offset = phase_[(control_ & kPselect) ? 1 : 0] / 4096.0;
  const double cycles = CyclesAt(t) + offset;
  const double fraction = cycles - std::floor(cycles);
  switch (w) {
    case DdsWave::kSine:
      return 0.5 + 0.5 * std::sin(2 * kPi * fraction);
    case DdsWave::kTriangle:
      return fraction < 0.5 ? 2 * fraction : 2 - 2 * fraction;
    case DdsWave::kMsb:
      if (control_ & kDiv2) return fraction >= 0.5 ? 1 : 0;
      // Divided by two: the MSB toggles a flip-flop on each rising edge.
      return (static_cast<std::uint64_t>(std::floor(cycles)) & 1) ? 1 : 0;
    case DdsWave::kOff:
      break;
  }
  return 0.5;
}

void Ad9833::SaveState(StateWriter &out) const {
  out.F64(mclk_hz_);
  out.U32(shift_);
  out.I32(shift_bits_);
  out.U64(pending_.size());
  for (const DdsWord &w : pending_) {
    out.U64(w.when);
    out.U16(w.word);
  }
  SaveLogCount(out, words_);
  SaveLog(out, faults_, [](StateWriter &o, const DdsLinkFault &f) {
    o.U64(f.when);
    o.U64(f.word);
    o.Text(f.what);
  });
  out.U64(word_count_);
  out.U16(low_half_word_);
  out.U16(control_);
  out.U32(freq_[0]);
  out.U32(freq_[1]);
  out.U16(phase_[0]);
  out.U16(phase_[1]);
  out.I32(low_half_reg_);
  out.U32(low_half_);
  out.U64(phase_time_);
  out.F64(phase_cycles_);
  out.U64(changes_);
}

void Ad9833::RestoreState(StateReader &in) {
  mclk_hz_ = in.F64();
  shift_ = in.U32();
  shift_bits_ = in.I32();
  pending_.clear();
  const std::size_t pending = in.Count(10);
  for (std::size_t i = 0; i < pending && in.ok(); ++i) {
    const Ticks when = in.U64();
    pending_.push_back({when, in.U16()});
  }
  RestoreLogCount(in, words_);
  RestoreLog(in, faults_, [](StateReader &i) {
    DdsLinkFault f{};
    f.when = i.U64();
    f.word = i.U64();
    f.what = i.Text();
    return f;
  });
  word_count_ = in.U64();
  low_half_word_ = in.U16();
  control_ = in.U16();
  freq_[0] = in.U32();
  freq_[1] = in.U32();
  phase_[0] = in.U16();
  phase_[1] = in.U16();
  low_half_reg_ = in.I32();
  low_half_ = in.U32();
  phase_time_ = in.U64();
  phase_cycles_ = in.F64();
  changes_ = in.U64();
}

}  // namespace corvane::sim
