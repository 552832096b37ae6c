#include "sim/peripherals/adc.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "sim/parts/table_sine.h"

namespace corvane::sim {

namespace {
constexpr std::uint32_t kSingleSoftware = 3, kContinuousSoftware = 4;
constexpr unsigned kConversionClocks = 19;

constexpr double kPi = 3.14159265358979323846;
// The direct path's code before the floor, Quantize's half step included, is kZeroCode -
// kCodesPerSine * sin(2 pi phase) for the sine, kTriangleTop - kCodesPerTurn * the phase's
// distance from a whole turn for the triangle (whose swing is twice that distance - 0.5).
constexpr double kZeroCode = AnalogBoard::kFrontEndZeroCode + 0.5;
constexpr double kCodesPerSine = 0.5 * AnalogBoard::kDirectCodesPerSwing;
constexpr double kTriangleTop = kZeroCode + 0.5 * AnalogBoard::kDirectCodesPerSwing;
constexpr double kCodesPerTurn = 2 * AnalogBoard::kDirectCodesPerSwing;

// The table sine's points with that line folded in and the step h counted in 2^-64 turns:
// code = c0 + c1 h + c2 h^2 + c3 h^3, so that a sample is the polynomial and nothing after it.
struct CodePoint {
  double c0, c1, c2, c3;
};
const std::array<CodePoint, kSinePoints> kSineCodes = [] {
  constexpr double kPerTurn = 1.0 / 18446744073709551616.0;  // 2^-64
  std::array<CodePoint, kSinePoints> points{};
  for (int k = 0; k < kSinePoints; ++k) {
    const SinePoint p = SinePointAt(k);
    points[k] = {kZeroCode - kCodesPerSine * p.c0, -kCodesPerSine * p.c1 * kPerTurn,
                 -kCodesPerSine * p.c2 * kPerTurn * kPerTurn,
                 -kCodesPerSine * p.c3 * kPerTurn * kPerTurn * kPerTurn};
  }
  return points;
}();

// The sine's codes by cells of 2^-16 turns (the phase's top 16 bits): where the polynomial of
// the cell's point (no cell straddles two points) lies, all through the cell and with a margin
// of kCellMargin codes on either side, within one of Quantize's steps, that step; elsewhere
// kNoCell. The polynomial's range over a cell: between its values at the ends, widened by
// how far a curve may bow away from its chord, (width^2 / 8) times the largest second
// derivative. A sample that finds its cell's code is spared the polynomial (and its table
// load is cheaper than the polynomial's chain of dependent operations); only the cells
// where a step's edge passes, about one in twenty, are worked out in full.
constexpr unsigned kCellBits = 16;
constexpr unsigned kCellShift = 64 - kCellBits;
constexpr double kCellMargin = 1e-3;
constexpr std::uint16_t kNoCell = 0xFFFF;

std::unique_ptr<std::uint16_t[]> MakeSineCellCodes() {
  constexpr std::uint64_t kCell = std::uint64_t{1} << kCellShift;
  auto codes = std::make_unique<std::uint16_t[]>(std::size_t{1} << kCellBits);
  for (std::uint64_t c = 0; c < (std::uint64_t{1} << kCellBits); ++c) {
    const std::uint64_t first = c << kCellShift;
    const auto k = static_cast<unsigned>((first + (std::uint64_t{1} << 55)) >> 56);
    const CodePoint &p = kSineCodes[k];
    const auto h0 =
        static_cast<double>(static_cast<std::int64_t>(first - (std::uint64_t{k} << 56)));
    const double h1 = h0 + static_cast<double>(kCell - 1);
    const auto value = [&p](double h) { return (p.c0 + h * p.c1) + (h * h) * (p.c2 + h * p.c3); };
    const double v0 = value(h0), v1 = value(h1);
    const double largest_h = std::max(std::abs(h0), std::abs(h1));
    const double bow =
        (2 * std::abs(p.c2) + 6 * std::abs(p.c3) * largest_h) * (h1 - h0) * (h1 - h0) / 8;
    const double low = std::min(v0, v1) - bow - kCellMargin;
    const double high = std::max(v0, v1) + bow + kCellMargin;
    codes[c] = low >= 0 && high < 4096 && std::floor(low) == std::floor(high)
                   ? static_cast<std::uint16_t>(low)
                   : kNoCell;
  }
  return codes;
}

// Made on the first sine a board samples, not by every program that links the ADC.
const std::uint16_t *SineCellCodes() {
  static const std::unique_ptr<std::uint16_t[]> codes = MakeSineCellCodes();
  return codes.get();
}

}  // namespace

Ticks Adc::acquisition_ticks() const {
  const unsigned divider_code = std::min<unsigned>(hw::ADCCON_CLOCK.Get(adccon_), 5);
  const Ticks clock_ticks = Ticks{1} << divider_code;
  return (Ticks{2} << hw::ADCCON_ACQUISITION.Get(adccon_)) * clock_ticks;
}

Ticks Adc::conversion_ticks() const {
  const unsigned divider_code = std::min<unsigned>(hw::ADCCON_CLOCK.Get(adccon_), 5);
  return acquisition_ticks() + kConversionClocks * (Ticks{1} << divider_code);
}

std::uint64_t Adc::conversions() const {
  if (!converting_) return 0;
  const std::uint64_t done = (clock_.now() - start_) / conversion_ticks();
  return single_ ? std::min<std::uint64_t>(done, 1) : done;
}

std::uint16_t Adc::Quantize(double volts) {
  const double code = std::floor(volts / AnalogBoard::kAdcReferenceVolts * 4096 + 0.5);
  return static_cast<std::uint16_t>(std::clamp(code, 0.0, 4095.0));
}

// Almost every sample's estimate lies well inside one of Quantize's steps (1 / 1638.4 V wide)
// together with its bound, and then that step is the sample's code; only a sample that may
// lie on either side of a step's edge is computed in full. The margin's 1e-9 codes cover
// the rounding of both ways of working out the step (a few 1e-13 codes).
//
// The commonest samples, the direct path's sine and triangle, go cheaper still: the DDS's
// phase as a line in 64-bit turns (Ad9833::PhaseLine); for the sine the table sine's point
// from its top bits and the step from the rest, the polynomial already in codes; for the
// triangle the phase's distance from a whole turn, to 2^-52 (the fold's unit and the 53 bits
// kept). The margin: the phase's bound (and 2^-62 turns for the sine's step as a double, the
// 2^-52 for the triangle) times the wave's slope, the table's error, both in codes, and the
// same 1e-9 codes for the roundings of both ways.
void Adc::MakeWaveLine(std::uint64_t changes) const {
  constexpr double kStepRounding = 1.0 / 4611686018427387904.0;  // 2^-62 turns
  constexpr double kFoldRounding = 1.0 / 4503599627370496.0;     // 2^-52 turns
  line_.changes = changes;
  const Ad9833 &dds = analog_.dds();
  DdsPhaseLine phase{};
  line_.wave = dds.PhaseLine(phase) ? dds.wave() : DdsWave::kOff;
  line_.from = phase.from;
  line_.start = phase.start;
  line_.step = phase.step;
  line_.cells = nullptr;
  line_.cells_until = 0;
  if (line_.wave == DdsWave::kSine) {
    line_.margin =
        kCodesPerSine * (2 * kPi * (phase.error + kStepRounding) + kTableSineError) * 1.001 + 1e-9;
    line_.margin_per_tick = kCodesPerSine * 2 * kPi * phase.error_per_tick * 1.001;
    // The cells hold while the line's margin is at most half theirs: the other half covers
    // the roundings of the cells' bounds and of the line's value (a few 1e-13 codes).
    const double room = 0.5 * kCellMargin - line_.margin;
    if (room > 0) {
      line_.cells = SineCellCodes();
      const double ticks = line_.margin_per_tick > 0 ? room / line_.margin_per_tick : 1e300;
      line_.cells_until = ticks >= 4e18 ? Ticks{1} << 62 : static_cast<Ticks>(ticks);
    }
  } else {
    line_.margin = kCodesPerTurn * (phase.error + kFoldRounding) * 1.001 + 1e-9;
    line_.margin_per_tick = kCodesPerTurn * phase.error_per_tick * 1.001;
  }
}

__attribute__((always_inline)) inline bool Adc::LineCode(Ticks t, std::uint16_t &code) const {
  const std::uint64_t changes = analog_.dds().changes();
  if (changes != line_.changes) MakeWaveLine(changes);
  const Ticks dt = t - line_.from;
  // A time before the line's start wraps to far beyond any run's length.
  if (line_.wave == DdsWave::kOff || dt >= (Ticks{1} << 62) || !analog_.DirectPathAt(t)) {
    return false;
  }
  const std::uint64_t phase = line_.start + line_.step * dt;
  double value = 0;
  if (line_.wave == DdsWave::kSine) {
    if (dt < line_.cells_until) {
      const std::uint16_t cell = line_.cells[phase >> kCellShift];
      if (cell != kNoCell) {
        code = cell;
        return true;
      }
    }
    // The nearest of the 256 points (the last half step wraps to point 0) and the signed step
    // from it, under 2^55 in size.
    const auto k = static_cast<unsigned>((phase + (std::uint64_t{1} << 55)) >> 56);
    const double h =
        static_cast<double>(static_cast<std::int64_t>(phase - (std::uint64_t{k} << 56)));
    const CodePoint &p = kSineCodes[k];
    // In two halves, for a shorter chain of dependent operations than Horner's.
    value = (p.c0 + h * p.c1) + (h * h) * (p.c2 + h * p.c3);
  } else {
    // From a turn's second half, 1 - phase is ~phase to a unit of 2^-64.
    const std::uint64_t near = (phase >> 63) != 0 ? ~phase : phase;
    constexpr double kPerUnit = 1.0 / 9007199254740992.0;  // 2^-53 turns
    value = kTriangleTop - kCodesPerTurn * (static_cast<double>(near >> 11) * kPerUnit);
  }
  const double margin = line_.margin + line_.margin_per_tick * static_cast<double>(dt);
  const double low = value - margin, high = value + margin;
  if (!(low >= 0 && high < 4096)) return false;
  const auto step = static_cast<std::uint16_t>(low);
  if (step != static_cast<std::uint16_t>(high)) return false;
  code = step;
  return true;
}

__attribute__((always_inline)) inline std::uint16_t Adc::SampleCode(unsigned channel,
                                                                    Ticks t) const {
  if (channel == 0) {
    std::uint16_t code = 0;
    if (LineCode(t, code)) return code;
  }
  return EstimatedCodeAt(channel, t);
}

std::uint16_t Adc::CodeAt(unsigned channel, Ticks t) const { return SampleCode(channel, t); }

std::uint16_t Adc::EstimatedCodeAt(unsigned channel, Ticks t) const {
  double volts = 0, error = 0;
  if (analog_.EstimateAdcInput(channel, t, volts, error)) {
    if (error == 0) return Quantize(volts);
    constexpr double kCodesPerVolt = 4096 / AnalogBoard::kAdcReferenceVolts;
    const double code = volts * kCodesPerVolt + 0.5;
    const double margin = error * kCodesPerVolt + 1e-9;
    const double low = code - margin, high = code + margin;
    // Inside the 12 bits (no clamping) and not negative, so truncation is the floor.
    if (low >= 0 && high < 4096) {
      const auto step = static_cast<std::uint16_t>(low);
      if (step == static_cast<std::uint16_t>(high)) return step;
    }
  }
  return Quantize(analog_.AdcInputVolts(channel, t));
}

void Adc::Configure(std::uint32_t adccon) {
  const Ticks old_period = conversion_ticks();
  const bool was_converting = converting_;
  adccon_ = adccon;
  const std::uint32_t trigger = hw::ADCCON_TRIGGER.Get(adccon);
  converting_ = hw::ADCCON_POWER.In(adccon) && hw::ADCCON_START.In(adccon) &&
                (trigger == kSingleSoftware || trigger == kContinuousSoftware);
  const bool single = trigger == kSingleSoftware;
  // The same continuous setting written again keeps its grid running.
  if (converting_ && was_converting && !single && !single_ && old_period == conversion_ticks()) {
    return;
  }
  single_ = single;
  period_ = conversion_ticks();
  acquisition_ = acquisition_ticks();
  start_ = clock_.now();
  read_index_ = 0;
  UpdateReadyTime();
}

// When ADCSTA next reads 1: once the conversion after the last one read completes (a single
// conversion completes once). ADCSTA is polled in a tight loop: a compare, not a division.
void Adc::UpdateReadyTime() {
  if (!converting_ || (single_ && read_index_ >= 1)) {
    ready_at_ = ~Ticks{0};
  } else {
    ready_at_ = start_ + (read_index_ + 1) * period_;
  }
}

__attribute__((always_inline)) inline std::uint16_t Adc::ResultNow(std::uint64_t &latest) const {
  // Read every conversion or every few, as the firmware's passes do (a main-loop pass spans
  // about three at full speed), the latest is found by stepping from the next one: no division.
  // (Before ready_at_ the difference wraps and the general case decides.)
  const Ticks now = clock_.now();
  if (converting_ && !single_) {
    constexpr int kSteps = 4;
    Ticks done_at = ready_at_;  // when the conversion after the last one read completed
    std::uint64_t count = read_index_ + 1;
    for (int k = 1; k < kSteps && now - done_at >= period_; ++k) {
      done_at += period_;
      ++count;
    }
    if (now - done_at < period_) {
      latest = count;
      return SampleCode(adccp_ & 0x1F, done_at - period_ + acquisition_);
    }
  }
  latest = conversions();
  if (latest <= read_index_) {
    latest = read_index_;
    return last_code_;
  }
  return CodeAt(adccp_ & 0x1F, start_ + (latest - 1) * period_ + acquisition_);
}

bool Adc::Peek(std::uint32_t address, unsigned width, std::uint32_t &value) {
  if (width != 4 || address != hw::ADCDAT_ADDR) return Read(address, width, value);
  std::uint64_t latest = 0;
  value = hw::ADCDAT_RESULT.Place(ResultNow(latest));
  return true;
}

bool Adc::Read(std::uint32_t address, unsigned width, std::uint32_t &value) {
  if (width != 4) return false;
  switch (address) {
    case hw::REFCON_ADDR:
      value = refcon_;
      return true;
    case hw::ADCCON_ADDR:
      value = adccon_;
      return true;
    case hw::ADCCP_ADDR:
      value = adccp_;
      return true;
    case hw::ADCCN_ADDR:
      value = adccn_;
      return true;
    case hw::ADCSTA_ADDR:
      value = clock_.now() >= ready_at_ ? hw::ADCSTA_READY.mask() : 0;
      return true;
    case hw::ADCDAT_ADDR: {
      // Only once a new conversion is done is there anything to compute.
      if (clock_.now() >= ready_at_) {
        std::uint64_t latest = 0;
        last_code_ = ResultNow(latest);
        read_index_ = latest;
        UpdateReadyTime();
      }
      value = hw::ADCDAT_RESULT.Place(last_code_);
      return true;
    }
    default:
      return false;
  }
}

bool Adc::Write(std::uint32_t address, std::uint32_t value, unsigned width) {
  if (width != 4) return false;
  switch (address) {
    case hw::REFCON_ADDR:
      refcon_ = value & hw::REFCON_STORED.mask();
      return true;
    case hw::ADCCON_ADDR:
      Configure(value & hw::ADCCON_STORED.mask());
      return true;
    case hw::ADCCP_ADDR:
      adccp_ = value & hw::ADCCP_CHANNEL.mask();
      return true;
    case hw::ADCCN_ADDR:
      adccn_ = value & hw::ADCCN_CHANNEL.mask();
      return true;
    default:  // ADCSTA and ADCDAT are read only
      return false;
  }
}

void Adc::SaveState(StateWriter &out) const {
  out.U32(refcon_);
  out.U32(adccon_);
  out.U32(adccp_);
  out.U32(adccn_);
  out.Bool(converting_);
  out.Bool(single_);
  out.U64(period_);
  out.U64(acquisition_);
  out.U64(start_);
  out.U64(read_index_);
  out.U16(last_code_);
  out.U64(ready_at_);
}

void Adc::RestoreState(StateReader &in) {
  refcon_ = in.U32();
  adccon_ = in.U32();
  adccp_ = in.U32();
  adccn_ = in.U32();
  converting_ = in.Bool();
  single_ = in.Bool();
  period_ = in.U64();
  acquisition_ = in.U64();
  start_ = in.U64();
  read_index_ = in.U64();
  last_code_ = in.U16();
  ready_at_ = in.U64();
  line_ = WaveLine{};  // a cache: made again from the DDS when next asked
}

}  // namespace corvane::sim
