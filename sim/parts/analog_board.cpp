/*
 * Works out the board's output voltage on demand from the rail, P1.2, the DDS and the DAC, storing
 * only the noise settings and the probe value. OutputVoltsOf turns a normalized DDS level into
 * volts; OutputVolts lets the probe override it, and AdcInputVolts adds noise to that before the
 * front-end conversion. output_wave() uses duty_cycle() to tell whether the comparator still
 * switches, and output_hz() and counter_hz() follow its answer.
 */
#include "sim/parts/analog_board.h"

#include <algorithm>
#include <cmath>

namespace corvane::sim {

namespace {
constexpr double kPi = 3.14159265358979323846;

// A SplitMix64 step: each xor-shift and odd multiplication is reversible, so different inputs
// never give the same result.
std::uint64_t Mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Keeps the top 53 bits, as many as a double holds exactly. The + 1 rules out 0, whose logarithm
// in Noise would be infinite.
double Unit(std::uint64_t bits) {  // (0, 1]
  return (static_cast<double>(bits >> 11) + 1) / 9007199254740992.0;
}
}  // namespace

double AnalogBoard::ThresholdFraction() const {
  const double span = Dac0::kAvddVolts * kComparatorTopCode / 4095.0;
  return dac_.volts() / span;
}

double AnalogBoard::duty_cycle() const {
  const double th = ThresholdFraction();
  switch (dds_.wave()) {
    case DdsWave::kTriangle:
      return std::clamp(1 - th, 0.0, 1.0);
    case DdsWave::kSine:
      if (th <= 0) return 1;
      if (th >= 1) return 0;
      // The share of a period the sine spends above the threshold: th = 0.75 gives 0.5 - asin(0.5)
      // / pi = 1/3. The two returns above keep asin within its domain.
      return 0.5 - std::asin(2 * th - 1) / kPi;
    case DdsWave::kMsb:
      // The square has only the levels 0 and 1, so a threshold between them leaves the duty at one
      // half.
      return th < 0 ? 1 : (th < 1 ? 0.5 : 0);
    case DdsWave::kOff:
      break;
  }
  return th < 0.5 ? 1 : 0;  // steady at mid-scale
}

OutputWave AnalogBoard::output_wave() const {
  if (!rail_.on_at(clock_.now())) return OutputWave::kOff;
  const DdsWave wave = dds_.wave();
  if (wave == DdsWave::kOff || dds_.frequency_hz() <= 0) return OutputWave::kOff;
  if (square_path()) {
    const double duty = duty_cycle();
    return duty > 0 && duty < 1 ? OutputWave::kSquare : OutputWave::kOff;
  }
  switch (wave) {
    case DdsWave::kSine:
      return OutputWave::kSine;
    case DdsWave::kTriangle:
      return OutputWave::kTriangle;
    default:
      return OutputWave::kSquare;
  }
}

double AnalogBoard::output_hz() const {
  return output_wave() == OutputWave::kOff ? 0 : dds_.frequency_hz();
}

double AnalogBoard::counter_hz() const { return probe_ ? 0 : output_hz(); }

double AnalogBoard::OutputVoltsOf(double w) const {
  if (square_path()) return w > ThresholdFraction() ? kSquareHighVolts : 0;
  return (w - 0.5) * 2 * kDirectAmplitudeVolts;
}

double AnalogBoard::OutputVolts(Ticks t) const {
  if (!rail_.on_at(t)) return 0;
  if (probe_) return *probe_;
  return OutputVoltsOf(dds_.Normalized(t));
}

double AnalogBoard::GeneratorVolts(Ticks t) const {
  return rail_.on_at(t) ? OutputVoltsOf(dds_.Normalized(t)) : 0;
}

double AnalogBoard::Noise(Ticks t) const {
  if (noise_.volts <= 0) return 0;
  const std::uint64_t a = Mix((std::uint64_t{noise_.seed} << 32) ^ Mix(t));
  const std::uint64_t b = Mix(a);
  // Box-Muller: two uniforms, one Gaussian.
  return noise_.volts * std::sqrt(-2 * std::log(Unit(a))) * std::cos(2 * kPi * Unit(b));
}

double AnalogBoard::AdcInputVolts(unsigned channel, Ticks t) const {
  if (channel != 0 || !rail_.on_at(t)) return 0;
  return FrontEndVolts(OutputVolts(t) + Noise(t));
}

const char *Name(OutputWave wave) {
  switch (wave) {
    case OutputWave::kSine:
      return "sine";
    case OutputWave::kTriangle:
      return "triangle";
    case OutputWave::kSquare:
      return "square";
    case OutputWave::kOff:
      break;
  }
  return "off";
}

void AnalogBoard::SaveState(StateWriter &out) const {
  out.U32(noise_.seed);
  out.F64(noise_.volts);
  out.Bool(probe_.has_value());
  out.F64(probe_.value_or(0));
}

void AnalogBoard::RestoreState(StateReader &in) {
  noise_.seed = in.U32();
  noise_.volts = in.F64();
  const bool probed = in.Bool();
  // Read even without a probe, because SaveState writes a placeholder 0 then.
  const double volts = in.F64();
  probe_ = probed ? std::optional<double>(volts) : std::nullopt;
}

}  // namespace corvane::sim
